// The nine exports of libAdrona.so over the process's one AddressClient.

#include "addressclient/address_client.h"
#include "addressclient/adrona.h"
#include "platform/base/abi_barrier.h"

namespace {

// Holds the process's one client in a function-local static and lets each export reach it through
// an ABI barrier. Because the client is shared, the getters read what earlier calls left in it:
// CleanAddr runs the query, and the getters then copy parts of its reply. Five of them differ only
// in the layout field they hand to CopyField.
adrona::AddressClient& Client() {
  // Made at the first call, destroyed when the module is unloaded.
  static adrona::AddressClient client(adrona::ReadSettings);
  return client;
}

}  // namespace

int CleanAddr(const char* szField1, const char* szField2, const char* szField3, const char* szFlag,
              int nBlockNo) {
  // Client() is called inside the lambda, so building the client on the first call also happens
  // under the barrier.
  return plat::AbiBarrier<int>("Adrona CleanAddr", 0, 0, [&]() -> int {
    return Client().CleanAddr(szField1, szField2, szField3, szFlag, nBlockNo);
  });
}

void GetAddrList(int nIndex, char* szOut) {
  plat::AbiBarrierVoid("Adrona GetAddrList", [&] { Client().GetAddrList(nIndex, szOut); });
}
void GetBlockCnt(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetBlockCnt", [&] { Client().CopyField(adrona::kBlockCnt, szOut); });
}
void GetEngineProp(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetEngineProp", [&] { Client().GetEngineProp(szOut); });
}
void GetIsNextBlock(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetIsNextBlock",
                       [&] { Client().CopyField(adrona::kIsNextBlock, szOut); });
}
void GetResultCode(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetResultCode",
                       [&] { Client().CopyField(adrona::kResultCode, szOut); });
}
// The message is 80 bytes wide and comes out padded with spaces, so szOut needs 81 bytes with the
// terminator.
void GetResultMsg(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetResultMsg",
                       [&] { Client().CopyField(adrona::kResultMsg, szOut); });
}
void GetTotalCnt(char* szOut) {
  plat::AbiBarrierVoid("Adrona GetTotalCnt", [&] { Client().CopyField(adrona::kTotalCnt, szOut); });
}

int SetEngineProp(const char* szEngineAddr, unsigned int nEnginePort) {
  return plat::AbiBarrier<int>("Adrona SetEngineProp", 0, 0, [&]() -> int {
    return Client().SetEngineProp(szEngineAddr, nEnginePort);
  });
}
