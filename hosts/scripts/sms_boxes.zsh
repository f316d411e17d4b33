# Browsing and deleting the three SMS boxes: each list is read one page at a
# time (start index from 1, at most 100 items; the event carries the total),
# deletions are staged and then sent together; listing again shows the box
# without them. The ids are those the demo's gateway gives: 901 in the
# received box (scripts/demo/gateway.script), 5001.. for what
# sms_broadcast.zsh sent, then the reservations of sms_reserve.zsh.
#
#   zavsh --progid Vonaril.Vonaril hosts/scripts/sms_boxes.zsh
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "07011110001"
wait EventSetUsingPhone 15

echo sent box, first page of two
call SMS_SendBox_List 1 2
wait EventSMSSendBoxList 10
call SMS_SendBox_Delete_ClearAll
call SMS_SendBox_Delete_Add 5001
call SMS_SendBox_Delete
wait EventSMSSendBoxDelete 10

echo reserve box: a deletion names the id and the recipient
call SMS_ReserveBox_List 1 10
wait EventSMSReserveBoxList 10
call SMS_ReserveBox_Delete_ClearAll
call SMS_ReserveBox_Delete_Add 5004 "01055550001"
call SMS_ReserveBox_Delete
wait EventSMSReserveBoxDelete 10

echo received box
call SMS_RecvBox_List 1 10
wait EventSMSRecvBoxList 10
call SMS_RecvBox_Delete_ClearAll
call SMS_RecvBox_Delete_Add 901
call SMS_RecvBox_Delete
wait EventSMSRecvBoxDelete 10

sleep 1.1
echo the sent box again: one message fewer
call SMS_SendBox_List 1 10
wait EventSMSSendBoxList 10

call Logout
wait EventLogout 10
