// The smallest C++ host of the phone-manager component: creates it by ProgID
// through the class registry and calls Login with a bad argument, which the
// component refuses at once with an error code. Build against the installed
// packages with pkg-config (they register the component for every user):
//
//   g++ -std=c++20 vonaril_host.cc $(pkg-config --cflags --libs vonaril) -o vonaril_host
//   ./vonaril_host
#include <cstdio>

#include "platform/com/com.h"
#include "vonaril/zav_adi.h"

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Vonaril.Vonaril", &clsid);
  if (FAILED(hr)) {
    std::printf("Vonaril.Vonaril is not registered (0x%08X): run regsvr32 on Vonaril.dll\n",
                static_cast<unsigned>(hr));
    return 1;
  }
  IZavAdi* phone = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZavAdi,
                        reinterpret_cast<void**>(&phone));
  if (FAILED(hr)) {
    std::printf("CoCreateInstance failed: 0x%08X\n", static_cast<unsigned>(hr));
    return 1;
  }
  // nConnectOpt 99 is no connect option: the first argument is refused.
  BSTR partner = SysAllocString(u"LP01"), partnerPw = SysAllocString(u"partner-pw7");
  BSTR user = SysAllocString(u"alice"), password = SysAllocString(u"alice-pw1");
  LONG err = 0, detail = 0;
  phone->Login(99, partner, partnerPw, 1, user, password, 0, 0, 0, &detail, &err);
  std::printf("Login(nConnectOpt=99) pErr=%ld pErrDetail=%ld\n", static_cast<long>(err),
              static_cast<long>(detail));
  LONG logoutErr = 0;
  phone->Logout(&detail, &logoutErr);
  std::printf("Logout pErr=%ld pErrDetail=%ld\n", static_cast<long>(logoutErr),
              static_cast<long>(detail));
  for (BSTR b : {partner, partnerPw, user, password}) SysFreeString(b);
  phone->Release();
  CoUninitialize();
  return err < 0 ? 0 : 1;
}
