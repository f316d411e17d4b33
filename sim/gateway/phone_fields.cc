// The phone list row: one table from tag to GatewayPhone member, walked both to
// write a row and to set a field from a script.

#include <string>
#include <variant>

#include "protocol/codes.h"
#include "protocol/record.h"
#include "sim/gateway/gateway_peer.h"

namespace sim {
namespace {

using Member = std::variant<int GatewayPhone::*, bool GatewayPhone::*, std::string GatewayPhone::*>;

struct PhoneField {
  int tag;
  // The alternative held here carries the member's type, and both visitors below pick their
  // conversion from it at compile time. A member of a fourth type needs a new alternative and a
  // branch in each visitor, since their last branch takes what is left to be a string.
  Member member;
  bool in_row;  // written into the OP_USERPOS_LIST row
};

// Table order is the order of the tags in a written row. user_status is the one entry with in_row
// false: a script can set it, but PhoneRowTags leaves it out.
const PhoneField kPhoneFields[] = {
    {vonaril::TAG_POSITION_CODE, &GatewayPhone::position, true},
    {vonaril::TAG_USER_POS_NAME, &GatewayPhone::name, true},
    {vonaril::TAG_PHONE, &GatewayPhone::phone, true},
    {vonaril::TAG_PRICE_CODE, &GatewayPhone::price_code, true},
    {vonaril::TAG_USE_CIVIL_URL, &GatewayPhone::use_civil_url, true},
    {vonaril::TAG_CIVILITIES, &GatewayPhone::civilities, true},
    {vonaril::TAG_URL_CIVIL, &GatewayPhone::url_civil, true},
    {vonaril::TAG_CALL_LOG_SERVER_SAVE, &GatewayPhone::call_log_server_save, true},
    {vonaril::TAG_SMS_CNT, &GatewayPhone::sms_cnt, true},
    {vonaril::TAG_SENDSMS_SAVE, &GatewayPhone::sendsms_save, true},
    {vonaril::TAG_INIT_PAGE, &GatewayPhone::init_page, true},
    {vonaril::TAG_INTERNATIONAL_CALL, &GatewayPhone::international_call, true},
    {vonaril::TAG_LD_SAUPJA, &GatewayPhone::ld_saupja, true},
    {vonaril::TAG_USE_KEY_NUMBER, &GatewayPhone::use_key_number, true},
    {vonaril::TAG_USE_CARRIER, &GatewayPhone::use_carrier, true},
    {vonaril::TAG_PERMIT_CID, &GatewayPhone::permit_cid, true},
    {vonaril::TAG_KEYPHONE_EXT_NUM, &GatewayPhone::keyphone_ext_num, true},
    {vonaril::TAG_EVENT_EXPIRE_NOTI, &GatewayPhone::event_expire_noti, true},
    {vonaril::TAG_USER_STATUS, &GatewayPhone::user_status, false},
};

}  // namespace

WireTags PhoneRowTags(const GatewayPhone& phone) {
  WireTags row;
  for (const PhoneField& f : kPhoneFields) {
    if (!f.in_row) continue;
    std::string value = std::visit(
        [&](auto m) -> std::string {
          const auto& v = phone.*m;
          // v is a const reference, so its type is decayed before the comparison; otherwise
          // neither the bool nor the int branch would ever match.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>) {
            return v ? "Y" : "N";
          } else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, int>) {
            return std::to_string(v);
          } else {
            return v;
          }
        },
        f.member);
    row.push_back({f.tag, std::move(value)});
  }
  return row;
}

// Returns false, with the phone untouched, when no entry has the tag. A true result says that the
// tag was known, not that the text was well formed, because the outcome of the conversion is not
// reported.
bool SetPhoneField(GatewayPhone& phone, int tag, const std::string& value) {
  for (const PhoneField& f : kPhoneFields) {
    if (f.tag != tag) continue;
    std::visit(
        [&](auto m) {
          auto& v = phone.*m;
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>) {
            v = vonaril::ReadFlagValue(value) != 0;
          } else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, int>) {
            v = vonaril::ReadIntValue(value);
          } else {
            v = value;
          }
        },
        f.member);
    return true;
  }
  return false;
}

}  // namespace sim
