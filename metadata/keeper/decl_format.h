// The declaration record: a whole metadata declaration as one cell-tree record.
//
// That record is the format of every saved declaration: the metadata files ("MetaLocal.xml",
// "MetaClient.xml", "MetaServer.xml", "MetaAuto.xml": one packed cell tree each, binary despite
// the name), the metadata carried by the new-metadata action and by transaction re-execution, and
// the metadata of the document store. It is a container of the container index keeper: numbered
// value items (INT, BOOL, STR, raw bytes) and numbered child lists of entries, each entry again a
// container. All numbers are little-endian; types are referred to by entity number, attributes,
// sockets and forms by IDA, IDS and IDF. Slots are stored in the order of their ids (holes and
// inherited slots included), so an entry's position is its id.
//
//   root      1 version text  3 facade variables cell (hex)  4 model GUID  5 structure version
//             6 format version (3 written, 0..3 read)  7 alteration number  8 alteration time
//             9 raw: the metadata's own file tree, packed
//             list 1: type records by IDT      list 3: role records
//   type      1 entity number  2 name  3 kind  4 CID  5 removed  6 PriorAnc  7 exactness
//             8 icon (hex)  9 NameAttr  10..13 the four forms  14 IOMask  15 task  16 GUID
//             17 PrimaryAttr
//             list 1: ancestors (item 1: entity number)  list 2: attribute slots by IDA
//             list 3: resource slots by IDF (1 state; states 0, 2: 2 number 3 removed 4 name
//             5 second code 6 first code 7 number)
//   attribute 1 raw header: state u8 | inherited-from IDT u16 | IDV u16   (version 2: 3 bytes)
//   slot      states 0 and 2 only: 2 raw 39 bytes:
//               options u16 (bit 4 removed, bit 6 hidden) | number u32 | physic u8 |
//               type number u32 | exactness i16 | element count u16 | key type number u32 |
//               key composition u8 | key exactness i16 | link descriptor u32 u32 | CID u32 |
//               delete, restore, lack triggers u8 u8 u8 | store u8 | visibility u8
//             3 name  4 IOMask  5/6, 7/8, 9/10 initialising, calculating, limiting functionals
//             11 element names (CR LF)  14 GUID  15 free text
//             list 1: allowed types  list 2: forbidden types  list 3: socket slots by IDS
//   socket    1 raw header: state u8 | inactive u8 | options u16 (bit 6 removed) | number u32
//   slot      base and not removed only: 2 raw 32 bytes:
//               kind u8 | element u16 | Get, Set, context 1, context 2 links (IDA u16, IDS u16
//               each) | vector u8 | functional kind u8 | parameter u16 | marker u8 |
//               own type number u32 | CID u32
//             3/4 outgoing functional  5/6 source functional  7 extra byte (when not 0)
//   functional  name item: class name; list: entry i item 1 = text of parameter i
//   role      1 0  2 number  3 removed  4 hidden  5 CID  6 name  7 GUID
//             list 1: access entries (1 flag, 2 raw code byte, 3 target GUID, 4 number)
//
// Versions 0 and 1 keep attribute and socket slots as numbered value items instead of raw
// records (the keys of attr_slot_v1 and socket_slot_v1 below); from version 1 on every type and
// role entry is stored zlib-compressed.
//
// The reader and the writer take every item key and raw record offset from the constants below.
#pragma once

#include <cstdint>

#include "foundation/base/byte_coding.h"
#include "foundation/registry/container_index_keeper.h"

namespace kr {

// The format version the writer writes; the reader takes 0 up to it.
inline constexpr std::int32_t DeclRecordFormatVersion = 3;

namespace decl_format {

// The first version with raw attribute and socket records (before: numbered items).
inline constexpr std::int32_t RawSlotsVersion = 2;
// The first version whose attribute header holds the IDV.
inline constexpr std::int32_t AttrIDVVersion = 3;
// The container's pack mode for a version: compressed entries from version 1 on.
inline constexpr int PackModeOf(std::int32_t version) { return version != 0 ? 1 : 0; }

namespace root {
inline constexpr int VersionText = 1;
inline constexpr int FacadeData = 3;
inline constexpr int ModelGUID = 4;
inline constexpr int StructureVersion = 5;
inline constexpr int FormatVersion = 6;
inline constexpr int AlterationCount = 7;
inline constexpr int AlterationDate = 8;
inline constexpr int FileTree = 9;
inline constexpr int TypeList = 1;
inline constexpr int RoleList = 3;
}  // namespace root

namespace type_entry {
inline constexpr int UID = 1;
inline constexpr int Name = 2;
inline constexpr int Kind = 3;
inline constexpr int CID = 4;
inline constexpr int Removed = 5;
inline constexpr int PriorAnc = 6;
inline constexpr int Exactness = 7;
inline constexpr int Icon = 8;
inline constexpr int NameAttr = 9;
inline constexpr int FormCreate = 10;
inline constexpr int FormModify = 11;
inline constexpr int FormList = 12;
inline constexpr int FormSelect = 13;
inline constexpr int IOMask = 14;
inline constexpr int Task = 15;
inline constexpr int GUID = 16;
inline constexpr int PrimaryAttr = 17;
inline constexpr int AncestorList = 1;
inline constexpr int AttrList = 2;
inline constexpr int ResourceList = 3;
// Item of an ancestor entry and of an entry of an attribute's type lists.
inline constexpr int RefUID = 1;
}  // namespace type_entry

namespace resource_slot {
inline constexpr int State = 1;
inline constexpr int UID = 2;
inline constexpr int Removed = 3;
inline constexpr int Name = 4;
inline constexpr int Setting2 = 5;
inline constexpr int Setting1 = 6;
inline constexpr int Setting3 = 7;
}  // namespace resource_slot

// Attribute slot, versions 2 and 3.
namespace attr_slot {
inline constexpr int Header = 1;
inline constexpr int Record = 2;
inline constexpr int Name = 3;
inline constexpr int IOMask = 4;
inline constexpr int InitFunc = 5;  // name item; its parameter list is the next key
inline constexpr int CalcFunc = 7;
inline constexpr int LimitFunc = 9;
inline constexpr int ElementNames = 11;
inline constexpr int GUID = 14;
inline constexpr int ExtraText = 15;
inline constexpr int LegalTypeList = 1;
inline constexpr int TabooTypeList = 2;
inline constexpr int SocketList = 3;

// The raw header: state u8 | defining IDT u16 | IDV u16 (the IDV from version 3 on).
inline constexpr int HeaderSize = 5;
inline constexpr int HeaderSizeV2 = 3;
inline constexpr int HeaderState = 0;
inline constexpr int HeaderDefiningIDT = 1;
inline constexpr int HeaderIDV = 3;

// The raw record: offsets of its fields.
inline constexpr int RecordSize = 39;
inline constexpr int RecOptions = 0;       // u16
inline constexpr int RecUID = 2;           // u32
inline constexpr int RecPhysic = 6;        // u8
inline constexpr int RecType = 7;          // u32 entity number
inline constexpr int RecExactness = 11;    // i16
inline constexpr int RecElementCount = 13; // u16
inline constexpr int RecKeyType = 15;      // u32 entity number
inline constexpr int RecKeyComplex = 19;   // u8
inline constexpr int RecKeyEtn = 20;       // i16
inline constexpr int RecLinkLow = 22;      // u32
inline constexpr int RecLinkHigh = 26;     // u32
inline constexpr int RecCID = 30;          // u32
inline constexpr int RecDelTrigger = 34;   // u8
inline constexpr int RecRstrDelTrgr = 35;  // u8
inline constexpr int RecRstrLackTrgr = 36; // u8
inline constexpr int RecStore = 37;        // u8
inline constexpr int RecVisibility = 38;   // u8

// Option bits that the stored option word borrows for the removed and hidden flags.
inline constexpr std::uint16_t RemovedBit = 16;
inline constexpr std::uint16_t HiddenBit = 64;
}  // namespace attr_slot

// Attribute slot, versions 0 and 1: numbered items.
namespace attr_slot_v1 {
inline constexpr int State = 1;
inline constexpr int DefiningIDT = 2;
inline constexpr int UID = 3;
inline constexpr int Name = 4;
inline constexpr int Physic = 5;
inline constexpr int Type = 6;
inline constexpr int Exactness = 7;
inline constexpr int IsDynamic = 8;
inline constexpr int IsAutoFill = 9;
inline constexpr int IsLateFill = 10;
inline constexpr int InitFunc = 11;  // then CalcFunc 13 and LimitFunc 15, each with its list
inline constexpr int ElementCount = 17;
inline constexpr int ElementNames = 18;
inline constexpr int KeyType = 19;
inline constexpr int KeyComplex = 20;
inline constexpr int KeyEtn = 21;
inline constexpr int KeyUnique = 22;
inline constexpr int ExtraText = 23;
inline constexpr int Link = 24;  // integer: the low dword; float: the whole descriptor
inline constexpr int CID = 25;
inline constexpr int Removed = 26;
inline constexpr int DelTrigger = 27;
inline constexpr int RstrDelTrgr = 28;
inline constexpr int RstrLackTrgr = 29;
inline constexpr int IOMask = 30;
inline constexpr int Store = 31;
inline constexpr int Visibility = 32;
inline constexpr int IsObjHEntry = 33;
inline constexpr int Hidden = 34;
inline constexpr int GUID = 35;
}  // namespace attr_slot_v1

// Socket slot, versions 2 and 3.
namespace socket_slot {
inline constexpr int Header = 1;
inline constexpr int Record = 2;
inline constexpr int OutFunc = 3;  // name item; its parameter list is the next key
inline constexpr int SrcFunc = 5;
inline constexpr int Priority = 7;

// The raw header: state u8 | flags u8 | options u16 | number u32.
inline constexpr int HeaderSize = 8;
inline constexpr int HeaderState = 0;
inline constexpr int HeaderFlags = 1;
inline constexpr int HeaderOptions = 2;
inline constexpr int HeaderUID = 4;

// The raw record: offsets of its fields.
inline constexpr int RecordSize = 32;
inline constexpr int RecKind = 0;      // u8
inline constexpr int RecElement = 1;   // u16
inline constexpr int RecLinks = 3;     // 8 x u16: the stored link ids, in TDeclStoredLinks order
inline constexpr int RecVector = 19;   // u8
inline constexpr int RecFuncKind = 20; // u8
inline constexpr int RecParamNo = 21;  // u16
inline constexpr int RecMode = 23;     // u8
inline constexpr int RecOwnType = 24;  // u32 entity number
inline constexpr int RecCID = 28;      // u32

// Option bit that the stored header borrows for the removed flag.
inline constexpr std::uint16_t RemovedBit = 64;
}  // namespace socket_slot

// Socket slot, versions 0 and 1: numbered items. OptionN holds option bit N of the socket.
namespace socket_slot_v1 {
inline constexpr int State = 1;
inline constexpr int Flags = 2;
inline constexpr int UID = 3;
inline constexpr int Kind = 4;
inline constexpr int Element = 5;
inline constexpr int Option0 = 6;
inline constexpr int Option1 = 7;
inline constexpr int Option3 = 14;
inline constexpr int Option4 = 15;
inline constexpr int Vector = 16;
inline constexpr int Option2 = 17;
inline constexpr int FuncKind = 18;
inline constexpr int ParamNo = 19;
inline constexpr int Option5 = 20;
inline constexpr int OutFunc = 21;  // then SrcFunc 23, each with its list
inline constexpr int Mode = 25;
inline constexpr int OwnType = 26;
inline constexpr int CID = 27;
inline constexpr int Removed = 28;
inline constexpr int Option7 = 29;
// The stored link ids, in TDeclStoredLinks order.
inline constexpr int Links[8] = {8, 9, 10, 11, 12, 13, 30, 31};
}  // namespace socket_slot_v1

// A functional's parameter list entry.
namespace functional_entry {
inline constexpr int ParamText = 1;
}  // namespace functional_entry

namespace role_entry {
inline constexpr int Zero = 1;
inline constexpr int UID = 2;
inline constexpr int Removed = 3;
inline constexpr int Hidden = 4;
inline constexpr int CID = 5;
inline constexpr int Name = 6;
inline constexpr int GUID = 7;
inline constexpr int AccessList = 1;
}  // namespace role_entry

namespace access_entry {
inline constexpr int Flag = 1;
inline constexpr int Code = 2;
inline constexpr int SubjectGUID = 3;
inline constexpr int Value = 4;
}  // namespace access_entry

// Enters an entry of a child list and leaves it at the end of the scope (also on an error or an
// abort); Close leaves it at once and lets errors of the leaving pass on.
class TEntry {
 public:
  TEntry(TContainerIndexKeeper& c, int list, int entry) : C_(c) {
    C_.BeginChild(list, entry);
    Open_ = true;
  }
  ~TEntry() {
    if (!Open_) return;
    try {
      C_.EndChild();
    } catch (...) {
      // Reached only while another error or an abort is leaving the scope.
    }
  }
  void Close() {
    Open_ = false;
    C_.EndChild();
  }
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

 private:
  TContainerIndexKeeper& C_;
  bool Open_ = false;
};

}  // namespace decl_format
}  // namespace kr
