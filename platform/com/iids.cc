// The documented interface IDs of the COM ABI.
#include "platform/com/connection.h"
#include "platform/com/global_interface_table.h"

// Defines the IDs that COM code compares to tell interfaces apart, as QueryInterface does. The
// macros hold the tail that a family of IDs shares, so an entry gives only its first field.
#define ZAV_OLE_IID(name, d1) \
  const IID name = {d1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
#define ZAV_CP_IID(name, d1) \
  const IID name = {d1, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}}

// A namespace-scope const has internal linkage unless declared extern earlier, so other files link
// to these names only through such a declaration.
ZAV_OLE_IID(IID_IUnknown, 0x00000000);
ZAV_OLE_IID(IID_IClassFactory, 0x00000001);
ZAV_OLE_IID(IID_IGlobalInterfaceTable, 0x00000146);
ZAV_OLE_IID(CLSID_StdGlobalInterfaceTable, 0x00000323);
// Equals what ZAV_OLE_IID(IID_IDispatch, 0x00020400) would give.
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
ZAV_CP_IID(IID_IProvideClassInfo, 0xB196B283);
ZAV_CP_IID(IID_IConnectionPointContainer, 0xB196B284);
ZAV_CP_IID(IID_IEnumConnectionPoints, 0xB196B285);
ZAV_CP_IID(IID_IConnectionPoint, 0xB196B286);
ZAV_CP_IID(IID_IEnumConnections, 0xB196B287);
const IID IID_IProvideClassInfo2 = {
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
