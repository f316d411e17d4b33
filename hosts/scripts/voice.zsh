# The voice box and a voice message, as a host would use them: sign in, take
# the first line into use, list the voice box from 1 December 2026 on (the
# rows are printed with the event), save its first message as a WAV file
# (8 kHz, 16-bit, mono) in the current folder, then send a text-to-speech
# message to two recipients and wait for its send result and for the
# gateway's completion notice.
#
#   zav-gwpeer --script scripts/demo/gateway.script 127.42.0.1 &
#   zavsh --progid Vonaril.Vonaril hosts/scripts/voice.zsh
#   sox --i voicebox-first.wav
call Login 11 "P100" "partner-pw" 1 "alice01" "alice-pw1" 0 0 0
wait EventLogin 15
call SetUsingPhone "070-1111-0001"
wait EventSetUsingPhone 15
call VBox_List "20261201000000000"
wait EventVBoxList 10
call VBox_SaveFile "20261201093000000000" "voicebox-first.wav"
call VoiceMsg_Send_CalleePhone_ClearAll
call VoiceMsg_Send_CalleePhone_Add "010-5555-0001"
call VoiceMsg_Send_CalleePhone_Add "010-5555-0002"
call nVoiceMsg_Send_CalleePhone_AddCnt
call VoiceMsg_Send_TTS "Kim" "Notice" "The meeting moves to three o'clock." 0 ""
wait EventVoiceMsgSendTTS 10
wait EventVoiceMsgCompleteNoti 10
call Logout
wait EventLogout 10
