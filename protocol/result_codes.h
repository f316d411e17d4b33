// Every result code of the component in one place: what the IZavAdi methods
// report in pErr (with pErrDetail), what their events carry, and what the
// GetData_* accessors return. Each layer names the codes it produces here, so
// that a code is defined once and two meanings that share a value stand side
// by side. Constants only.
#pragma once

namespace vonaril {

inline constexpr int kOk = 0;

// Session state (-1001xx). The engine, the object's state check and the
// features' send path share -100101; the object's details tell why.
inline constexpr int kErrSessionNotReady = -100101;                 // detail: kDetail* below
inline constexpr int kErrNoCallbackPassword = kErrSessionNotReady;  // detail 1: no password made
inline constexpr int kErrSendRefused = kErrSessionNotReady;         // detail kDetailSendRefused
inline constexpr int kErrNoActivePhone = -100102;                   // detail 1
inline constexpr int kDetailNoEngine = 1;
inline constexpr int kDetailNotConnected = 2;
inline constexpr int kDetailPartnerNotAuthenticated = 3;
inline constexpr int kDetailNotLoggedIn = 4;
// The connection was not connected any more when the request went out.
inline constexpr int kDetailSendRefused = kDetailNotConnected;

// Call rate and plan (-1002xx).
inline constexpr int kErrCalledTooSoon = -100201;
inline constexpr int kErrFreePricePlan = -100202;

// Number policy (-1003xx). The HTTPS client login reports in the same range.
inline constexpr int kErrOwnNumber = -100301;
inline constexpr int kErrInternationalNotAllowed = -100302;
inline constexpr int kErrSpecialNumber = -100303;
inline constexpr int kErrNotDomestic = -100304;
inline constexpr int kErrClientLoginTransfer = -100301;  // detail: libcurl's code
inline constexpr int kErrClientLoginRefused = -100302;   // detail: the server's result

// Arguments (-1004xx).
inline constexpr int kErrInvalidArgument = -100401;  // detail: 1-based position
inline constexpr int kErrListFull = -100402;
inline constexpr int kErrListCount = -100403;
// A request whose arguments do not match its table entry: wrong number or
// kind of values, an item list that does not divide into whole items, or no
// item where the request needs at least one. Nothing is registered or sent.
inline constexpr int kErrRequestArgs = kErrInvalidArgument;

// Connection (-2001xx): connect, and the start of the three workers (detail:
// the system error).
inline constexpr int kErrConnectFailed = -200102;
inline constexpr int kErrSenderThread = -200103;
inline constexpr int kErrReceiverThread = -200104;
inline constexpr int kErrDispatcherThread = -200105;

// Session methods (-21xxxx).
inline constexpr int kErrAlreadyLoggedIn = -210101;  // detail 1 same account, 0 other
inline constexpr int kErrPhoneNotInList = -210201;
inline constexpr int kErrBrowserNotOpened = -210301;

// Calls (-23xxxx): MultiCall_Member_Out of the user's own number (detail 1).
inline constexpr int kErrMemberOutOwnNumber = -230601;

// Voice box (-24xxxx).
inline constexpr int kErrVBoxDownload = -240201;  // detail: the download's detail
inline constexpr int kErrVBoxConvert = -240202;   // detail: the conversion's detail

// SMS (-25xxxx).
inline constexpr int kErrSmsLimitNotSent = -250101;      // detail: the sender's code
inline constexpr int kErrSmsInternational = -250501;     // detail 1
inline constexpr int kErrSmsNothingToSend = -250602;     // detail 0
inline constexpr int kErrSmsCheckNotSent = -250603;      // detail: the sender's code
inline constexpr int kErrSmsNothingToReserve = -250702;  // detail 0
inline constexpr int kErrSmsReserveCheckNotSent = -250703;
inline constexpr int kErrSmsPhoneOwnerPage = -250801;

// Voice messages (-26xxxx): the request of the method could not be sent
// (detail: the sender's code).
inline constexpr int kErrVoiceMsgLimitCheck = -260101;
inline constexpr int kErrVoiceMsgTtsCheck = -260501;
inline constexpr int kErrVoiceMsgRecordCheck = -260601;
inline constexpr int kErrVoiceMsgPollCheck = -260701;
inline constexpr int kErrVoiceMsgBrowser = -260901;

// The packet writer: a tag does not fit into the packet.
inline constexpr int kErrPacketFull = -400101;

// An operation this build cannot carry out: no linked feature owns it, or
// the request table neither gathers nor points at its answers
// (OP_PARTNER_MEMBER_SET among them).
inline constexpr int kErrUnsupportedOperation = -600301;
inline constexpr int kErrUnsupportedOp = kErrUnsupportedOperation;

// Inside events only: an answer without a result code.
inline constexpr int kErrNoResultCode = -99901;

// GetData_* accessors.
inline constexpr int kDataNoValue = -9999;
inline constexpr int kDataNoEntry = -9901;
inline constexpr int kDataBadRow = -9902;
inline constexpr int kDataBadColumn = -9903;

}  // namespace vonaril
