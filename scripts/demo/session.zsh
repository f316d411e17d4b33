# A short session as a host would run it: sign in, take the first line into
# use, see a heartbeat, sign out. Every event is printed as it arrives; the
# phone rows of EventLogin are read inside its handler.
#
# Login: nConnectOpt 11 (fixed port), partner code and password, login id type
# 1, login id and password, no forced login, automatic relogin on, login-state
# notice every 5 seconds.
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 1 5
wait EventLogin 15
call SetUsingPhone "070-1111-0001"
wait EventSetUsingPhone 15
call GetData_UsingPhone
wait EventHeartBeat 10
call Logout
wait EventLogout 10
