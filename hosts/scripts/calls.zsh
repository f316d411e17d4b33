# Calls of the line 070-1111-0001 against zav-gwpeer with
# scripts/demo/gateway.script: the incoming-call and voice-box notices the
# gateway pushes after each login, a click-to-call (its call-log entry is
# pushed when the call ends, a second later), a conference with two staged
# callees (the gateway reports each member's progress), a member added and
# dropped; then a last call and a logout before that call ends, and after a
# second login that call in the offline call log (asked for because the
# first session left a newest-call marker).
#
#   zav-gwpeer --script scripts/demo/gateway.script 127.42.0.1 &
#   zavsh hosts/scripts/calls.zsh

call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "070-1111-0001"
wait EventSetUsingPhone 15
wait EventCallRecvNoti 10
wait EventVBoxRecvNoti 10

echo a call to Seoul, then what the gateway logged
call Call_Start "02-1234-5678"
wait EventCallStart 10
wait EventCallLogNoti 10
echo refused at once: the own number (-100301), a paid service number (-100303)
sleep 1.1
call Call_Start "070-1111-0001"
sleep 1.1
call Call_Start "1641-1234"

echo a conference of three: two staged callees (080 numbers are refused here, -100303)
call MultiCall_CalleePhone_ClearAll
call MultiCall_CalleePhone_Add "080-123-4567"
call MultiCall_CalleePhone_Add "010-1111-2222"
call MultiCall_Start
call MultiCall_CalleePhone_Add "031-333-4444"
get nMultiCall_CalleePhone_AddCnt
sleep 1.1
call MultiCall_Start
wait EventMultiCallStart 10
wait EventMultiCallProcessNoti 10
wait EventMultiCallProcessNoti 10
call MultiCall_Member_Add "010-7777-6666"
wait EventMultiCallMemberAdd 10
wait EventMultiCallProcessNoti 10
echo dropping the own line is refused (-230601 detail 1)
call MultiCall_Member_Out "070-1111-0001"
sleep 1.1
call MultiCall_Member_Out "010-7777-6666"
wait EventMultiCallMemberOut 10

echo a last call, and away before it ends
sleep 1.1
call Call_Start "010-5555-1234"
wait EventCallStart 10
call Logout
wait EventLogout 10
sleep 1.1

echo signed in again: the calls logged since the newest one seen
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "070-1111-0001"
wait EventSetUsingPhone 15
wait EventOfflineCallLogList 10
call Logout
wait EventLogout 10
