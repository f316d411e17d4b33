# Call configuration of the line 070-1111-0001 against zav-gwpeer with
# scripts/demo/gateway.script: read the settings, change each one (every
# change is a chain of requests that ends in one event), block and unblock
# numbers, set and read the announcements, and the caller-ID permit. Every
# event is printed with its arguments, list events with their rows.
#
# A method may be called once a second (-100201 otherwise), hence the pauses
# between two calls of the same method.
#
#   zav-gwpeer --script scripts/demo/gateway.script 127.42.0.1 &
#   zavsh hosts/scripts/callconf.zsh

call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "070-1111-0001"
wait EventSetUsingPhone 15

echo the line as it is: state 1 (normal), absence to the voice box with announcement 13
call CallConf_GetInfo
wait EventCallConfGetInfo 10

echo absent, calls go to the voice box with announcement 3
call CallConf_State_Absence 2 "" 3 ""
wait EventCallConfStateAbsence 10
echo offline, forward to 031-123-4567
call CallConf_Offline 1 "031-123-4567" ""
wait EventCallConfOffline 10
echo busy, an SMS to 010-9999-8888
call CallConf_CallBusy 11 "" "010-9999-8888"
wait EventCallConfCallBusy 10
echo no answer within 1 second (sent as 2), forward to 031-123-4567
call CallConf_CallForward_NoAnswer 1 "031-123-4567" 1
wait EventCallConfCallForwardNoAnswer 10
echo missed calls reported by SMS to 010-9999-8888
call CallConf_SMSForward_MissCall 1 "010-9999-8888"
wait EventCallConfSMSForwardMissCall 10
sleep 1.1
echo the line after the changes
call CallConf_GetInfo
wait EventCallConfGetInfo 10

echo refused at once: 3 seconds (-100401 detail 3), the own number (-100301), a landline for SMS (-100401 detail 4)
sleep 1.1
call CallConf_CallForward_NoAnswer 1 "031-123-4567" 3
sleep 1.1
call CallConf_CallForward_NoAnswer 1 "070-1111-0001" 5
sleep 1.1
call CallConf_State_Absence 11 "" 0 "02-1234-5678"

echo blocking: two numbers staged (dashes dropped), sent, listed, one deleted
call CallConf_Blocking_ClearAll
call CallConf_Blocking_Add "010-1234-5678" "front desk"
call CallConf_Blocking_Add "031-222-3333" "supplier"
get nCallConf_Blocking_AddCnt
call CallConf_Blocking
wait EventCallConfBlocking 10
call CallConf_Blocking_List
wait EventCallConfBlockingList 10
call CallConf_Blocking_Delete_ClearAll
call CallConf_Blocking_Delete_Add "010-1234-5678"
call CallConf_Blocking_Delete
wait EventCallConfBlockingDelete 10
sleep 1.1
call CallConf_Blocking_List
wait EventCallConfBlockingList 10

echo announcements: reject, six voice-box texts, offline, busy
call CallConf_UserMent_Set "지금은 전화를 받을 수 없습니다." "자리에 없습니다." "휴가 중입니다." "출장 중입니다." "외근 중입니다." "회의 중입니다." "퇴근했습니다." "" "통화 중입니다."
wait EventCallConfUserMentSet 10
call CallConf_UserMent_Get
wait EventCallConfUserMentGet 10

echo caller-ID notices off, then the normal state again
call CallConf_Permit_CallRecvNoti 0
wait EventCallConfPermitCallRecvNoti 10
call CallConf_State_Normal
wait EventCallConfStateNormal 10

call Logout
wait EventLogout 10
