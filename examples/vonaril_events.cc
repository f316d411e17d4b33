// A C++ host of the phone-manager component with a typed event sink: creates
// it by ProgID, logs in, reads the phone lines inside EventLogin, takes the
// first line into use and logs out, serving its apartment until each event
// has come.
//
//   vonaril_events PARTNER PARTNER_PASSWORD USER PASSWORD
//
// Build against an installed tree with pkg-config:
//
//   g++ examples/vonaril_events.cc $(pkg-config --cflags --libs vonaril) -o vonaril_events
//
// The component must be registered (regsvr32 Vonaril.dll) in the class
// registry that ZAV_CLASS_REGISTRY names; it reads its gateway address from
// Vonaril.ini in ZAV_EXE_DIR (see the README).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "vonaril/zav_adi.h"
#include "vonaril/zav_adi_sink.h"

using plat::com::BStr;
using plat::com::ComPtr;
using plat::com::Variant;

namespace {

std::string Utf8(BSTR text) {
  return text ? BStr(std::u16string_view(text, SysStringLen(text))).Utf8() : "(null)";
}

class Host : public ZavAdiEventsSink {
 public:
  explicit Host(IZavAdi* phone) : phone_(phone) {}

  void EventLogin(LONG nResult, LONG nSubResult, BSTR, BSTR bstrPartnerAuthErrMsg, LONG nDataCnt,
                  LONG nDataKey) override {
    std::printf("EventLogin nResult=%d nSubResult=%d nDataCnt=%d %s\n", int(nResult),
                int(nSubResult), int(nDataCnt), Utf8(bstrPartnerAuthErrMsg).c_str());
    // The rows exist only while this handler runs.
    BStr phoneColumn(u"szPhone"), nameColumn(u"szPhoneName");
    for (LONG row = 0; row < nDataCnt; ++row) {
      Variant phone, name;
      phone_->get_GetData_PhoneList(nDataKey, row, phoneColumn.get(), &phone);
      phone_->get_GetData_PhoneList(nDataKey, row, nameColumn.get(), &name);
      if (phone.vt != VT_BSTR) continue;  // an error code instead of a cell
      std::printf("  line %d: %s %s\n", int(row), Utf8(phone.bstrVal).c_str(),
                  name.vt == VT_BSTR ? Utf8(name.bstrVal).c_str() : "");
      phones.emplace_back(phone.bstrVal, SysStringLen(phone.bstrVal));
    }
    loginResult = nResult;
  }
  void EventSetUsingPhone(LONG nResult, LONG, BSTR bstrPhone, BSTR, LONG, LONG, LONG,
                          LONG) override {
    std::printf("EventSetUsingPhone nResult=%d bstrPhone=%s\n", int(nResult),
                Utf8(bstrPhone).c_str());
    phoneResult = nResult;
  }
  void EventLogout(LONG nResult) override {
    std::printf("EventLogout nResult=%d\n", int(nResult));
    logoutResult = nResult;
  }

  static constexpr LONG kNone = 1;  // no event yet (the results are 0 or negative)
  std::vector<std::u16string> phones;
  LONG loginResult = kNone, phoneResult = kNone, logoutResult = kNone;

 private:
  IZavAdi* phone_;  // not owned: the host's main holds it longer than the sink is connected
};

// Serves the apartment (the events arrive here) until the result has come.
bool WaitFor(const LONG& result, const char* name) {
  const bool came =
      plat::com::WaitPumping([&] { return result != Host::kNone; }, std::chrono::seconds(30));
  if (!came) std::printf("no %s within 30 s\n", name);
  return came;
}

bool Check(const char* what, HRESULT hr) {
  if (FAILED(hr)) std::printf("%s: %s\n", what, plat::com::HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

int Run(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vonaril_events PARTNER PARTNER_PASSWORD USER PASSWORD\n");
    return 2;
  }
  ComPtr<IZavAdi> phone;
  if (!Check("create Vonaril.Vonaril", plat::com::CreateByProgId(u"Vonaril.Vonaril", &phone)))
    return 1;
  ComPtr<Host> host = ComPtr<Host>::Adopt(new Host(phone.get()));
  ZavAdiEventsConnection connection(phone.get(), host.get());
  if (!Check("connect the sink", connection.hr())) return 1;

  BStr partner = BStr::FromUtf8(argv[1]), partnerPw = BStr::FromUtf8(argv[2]);
  BStr user = BStr::FromUtf8(argv[3]), password = BStr::FromUtf8(argv[4]);
  LONG err = 0, detail = 0;
  phone->Login(11, partner.get(), partnerPw.get(), 1, user.get(), password.get(), 0, 0, 0, &detail,
               &err);
  std::printf("Login pErr=%d pErrDetail=%d\n", int(err), int(detail));
  if (err != 0 || !WaitFor(host->loginResult, "EventLogin") || host->loginResult != 0 ||
      host->phones.empty())
    return 1;

  BStr first(host->phones.front());
  phone->SetUsingPhone(first.get(), &detail, &err);
  std::printf("SetUsingPhone pErr=%d pErrDetail=%d\n", int(err), int(detail));
  if (err != 0 || !WaitFor(host->phoneResult, "EventSetUsingPhone")) return 1;
  Variant using_;
  phone->get_GetData_UsingPhone(&using_);
  std::printf("GetData_UsingPhone = %s\n",
              using_.vt == VT_BSTR ? Utf8(using_.bstrVal).c_str() : "(error)");

  phone->Logout(&detail, &err);
  std::printf("Logout pErr=%d pErrDetail=%d\n", int(err), int(detail));
  if (err != 0 || !WaitFor(host->logoutResult, "EventLogout")) return 1;
  return host->phoneResult == 0 && host->logoutResult == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const int rc = Run(argc, argv);  // every object is released inside
  CoUninitialize();
  return rc;
}
