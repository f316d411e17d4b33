// The nine exports of libAdrona.so over the process's one AddressClient.

#include "addressclient/address_client.h"
#include "addressclient/adrona.h"

namespace {

adrona::AddressClient& Client() {
  // Made at the first call, destroyed when the module is unloaded.
  static adrona::AddressClient client(adrona::ReadSettings);
  return client;
}

}  // namespace

int CleanAddr(const char* szField1, const char* szField2, const char* szField3, const char* szFlag,
              int nBlockNo) {
  return Client().CleanAddr(szField1, szField2, szField3, szFlag, nBlockNo);
}

void GetAddrList(int nIndex, char* szOut) { Client().GetAddrList(nIndex, szOut); }
void GetBlockCnt(char* szOut) { Client().CopyField(adrona::kBlockCnt, szOut); }
void GetEngineProp(char* szOut) { Client().GetEngineProp(szOut); }
void GetIsNextBlock(char* szOut) { Client().CopyField(adrona::kIsNextBlock, szOut); }
void GetResultCode(char* szOut) { Client().CopyField(adrona::kResultCode, szOut); }
void GetResultMsg(char* szOut) { Client().CopyField(adrona::kResultMsg, szOut); }
void GetTotalCnt(char* szOut) { Client().CopyField(adrona::kTotalCnt, szOut); }

int SetEngineProp(const char* szEngineAddr, unsigned int nEnginePort) {
  return Client().SetEngineProp(szEngineAddr, nEnginePort);
}
