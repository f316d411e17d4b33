# A broadcast SMS to three recipients: sign in, take the first line into use,
# stage the recipients, send one text, and read the SMS ids that the gateway
# gave each recipient (the rows of EventSMSSend, read inside its handler
# through GetData_SMSSend). The gateway is zav-gwpeer with
# scripts/demo/gateway.script.
#
#   zavsh --progid Vonaril.Vonaril hosts/scripts/sms_broadcast.zsh
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "07011110001"
wait EventSetUsingPhone 15

echo broadcast mode (1); the recipient list starts empty
call SMS_SetSendMode 1
call SMS_Send_CalleePhone_ClearAll
call SMS_Send_CalleePhone_Add "010-1234-0001" ""
call SMS_Send_CalleePhone_Add "010-1234-0002" ""
call SMS_Send_CalleePhone_Add "010-1234-0003" ""
call nSMS_Send_CalleePhone_AddCnt

echo SMS_Send returns the number of messages: 3
call SMS_Send "회의는 3시로 옮겼습니다."
wait EventSMSSend 15

call Logout
wait EventLogout 10
