# A reservation of one text for two recipients. The reserve time is
# YYYYMMDDhhmm, at most 40 days ahead (the demo writes tomorrow's noon over
# RESERVE_TIME before it runs this script). The gateway keeps the reserved
# messages in the reserve box (see sms_boxes.zsh).
#
#   sed "s/RESERVE_TIME/$(date -d tomorrow +%Y%m%d)1200/" hosts/scripts/sms_reserve.zsh \
#     > /tmp/reserve.zsh && zavsh --progid Vonaril.Vonaril /tmp/reserve.zsh
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "07011110001"
wait EventSetUsingPhone 15

call SMS_SetSendMode 1
call SMS_Send_CalleePhone_ClearAll
call SMS_Send_CalleePhone_Add "01055550001" ""
call SMS_Send_CalleePhone_Add "01055550002" ""

echo a time that is not 12 digits is refused with -100401 detail 2
call SMS_Reserve "Happy birthday!" "2026-01-01"
sleep 1.1
echo SMS_Reserve returns the number of messages: 2
call SMS_Reserve "Happy birthday!" "RESERVE_TIME"
wait EventSMSReserve 15

call Logout
wait EventLogout 10
