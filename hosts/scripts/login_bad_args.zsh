# Login with arguments that break its rules. Each call is refused at once:
# pErr (the result) is -100401 and pErrDetail the 1-based position of the
# argument at fault. Nothing is sent to the gateway.
#
# Login refuses any call within one second of the previous one (-100201,
# whatever the arguments), so the cases are 1.1 seconds apart; the last case
# shows that refusal.
#
# Arguments: nConnectOpt, bstrPartnerCode, bstrPartnerPassword, nLoginIDType,
# bstrLoginID, bstrLoginPassword, bForceLoginOpt, bAutoReloginOpt,
# nLoginStateNotiSecondOpt. The texts are placeholders, not accounts.
#
#   zavsh hosts/scripts/login_bad_args.zsh

echo case nConnectOpt 10: expect -100401 detail 1
call Login 10 "ABCD" "partner-pw" 0 "user01" "login-pw" 0 0 0
sleep 1.1

echo case partner code of 3 characters: expect -100401 detail 2
call Login 11 "ABC" "partner-pw" 0 "user01" "login-pw" 0 0 0
sleep 1.1

echo case absent partner code: expect -100401 detail 2
call Login 11 null "partner-pw" 0 "user01" "login-pw" 0 0 0
sleep 1.1

echo case partner password of 7 characters: expect -100401 detail 3
call Login 11 "ABCD" "pw-7chr" 0 "user01" "login-pw" 0 0 0
sleep 1.1

echo case nLoginIDType 4: expect -100401 detail 4
call Login 11 "ABCD" "partner-pw" 4 "user01" "login-pw" 0 0 0
sleep 1.1

echo case nLoginIDType 3 with a 7-character ID: expect -100401 detail 5
call Login 11 "ABCD" "partner-pw" 3 "user007" "login-pw" 0 0 0
sleep 1.1

echo case login password of 3 characters: expect -100401 detail 6
call Login 11 "ABCD" "partner-pw" 0 "user01" "pw3" 0 0 0
sleep 1.1

echo case nLoginStateNotiSecondOpt 6: expect -100401 detail 9
call Login 11 "ABCD" "partner-pw" 0 "user01" "login-pw" 0 0 6

echo case called again at once: expect -100201 detail 0
call Login 11 "ABCD" "partner-pw" 0 "user01" "login-pw" 0 0 0
