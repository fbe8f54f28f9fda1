#include "metadata/keeper/decl_keeper.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <tuple>

#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/entities/prop_records.h"
#include "platform/format.h"
#include "platform/list.h"

namespace kr {

const TSysLog& DeclKeeperLog() {
  static const TSysLog log("omDeclarationKeeper");
  return log;
}

namespace {

// Model GUIDs of the configurations that nest data objects the new way.
constexpr const char* kNewEmbeddingGUIDs[] = {
    "{7821EEAF-007A-4A01-910D-9E8843719B7D}", "{2FE918CC-6466-4435-A0F5-A45F4434E49C}",
    "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", "{49D42F06-B473-442C-B533-2B3CE982D940}"};

constexpr const char* kRenamedFunctional = "TInFunc_AnyMultySimpleEqualWithoutUnset";
constexpr const char* kRenamedFunctionalTo = "TInFunc_AtomBack";
constexpr const char* kScriptFunctional = "TInFunc_Script";

// Attribute option bits that the stored option word borrows for the removed and hidden flags.
constexpr std::uint16_t kAttrRemovedBit = 16;
constexpr std::uint16_t kAttrHiddenBit = 64;
// Socket option bit that the stored header borrows for the removed flag.
constexpr std::uint16_t kSocketRemovedBit = 64;

constexpr int kAttrHeaderSize = 5;
constexpr int kAttrHeaderSizeV2 = 3;
constexpr int kAttrRecordSize = 39;
constexpr int kSocketHeaderSize = 8;
constexpr int kSocketRecordSize = 32;

// Little-endian fields of the raw records.
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// --- Reading values of the current container ---

std::int32_t ReqInt(TContainerIndexKeeper& c, int item) {
  const TKeeperValue value = c.GetItemValue(item);
  if (value.VarType() == varBoolean) return value.AsBoolean() ? -1 : 0;
  return static_cast<std::int32_t>(value.AsInteger());
}
std::int32_t OptInt(TContainerIndexKeeper& c, int item) { return c.IsValidIndex(item) ? ReqInt(c, item) : 0; }
bool ReqBool(TContainerIndexKeeper& c, int item) {
  const TKeeperValue value = c.GetItemValue(item);
  if (value.VarType() == varBoolean) return value.AsBoolean();
  return value.AsInteger() != 0;
}
bool OptBool(TContainerIndexKeeper& c, int item) { return c.IsValidIndex(item) && ReqBool(c, item); }
std::string ReqStr(TContainerIndexKeeper& c, int item) { return c.GetItemValue(item).AsString(); }
std::string OptStr(TContainerIndexKeeper& c, int item) {
  return c.IsValidIndex(item) ? ReqStr(c, item) : std::string();
}

// --- Writing values of the current container ---

void SetInt(TContainerIndexKeeper& c, int item, std::int64_t value) {
  c.SetItemValue(item, TKeeperValue(static_cast<std::int32_t>(value)));
}
void SetBool(TContainerIndexKeeper& c, int item, bool value) { c.SetItemValue(item, TKeeperValue(value)); }
void SetStr(TContainerIndexKeeper& c, int item, const std::string& value) {
  c.SetItemValue(item, TKeeperValue(value));
}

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

// The cell a hexadecimal text holds; nil for the empty text. The bytes are checked as one cell.
PCell CellFromHex(const std::string& hex) {
  if (hex.empty()) return nullptr;
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  if (bytes.empty()) return nullptr;
  return ReadCellFromBytes(bytes.data(), bytes.size());
}

std::string HexOf(PConstCell cell) { return cell ? CellToHex(cell) : std::string(); }

TAttr* AttrOrNil(const TType* type, std::int32_t ida) {
  return type && type->Attrs->HasIDA(ida) ? type->Attrs->AttrByIDA(ida) : nullptr;
}
TSocket* SocketOrNil(const TAttr* attr, std::int32_t ids) {
  return attr && attr->Sockets->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
}
TResource* ResourceOrNil(const TType& type, std::int32_t idf) {
  return type.Resources->HasIDF(idf) ? type.Resources->ResourceByIDF(idf) : nullptr;
}

const char* SocketKindName(std::uint8_t kind) {
  switch (kind) {
    case skMain:
      return "skMain";
    case skParam:
      return "skParam";
    case skTrpGet:
      return "skTrpGet";
    case skTrpSet:
      return "skTrpSet";
    case skConstant:
      return "skConstant";
    default:
      return "?";
  }
}

constexpr const char* kLinkFieldNames[8] = {"GetA",    "GetS",    "SetA",     "SetS",
                                            "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};

TAttr*& LinkAttrField(TSocket& s, int link) {
  switch (link) {
    case 0:
      return s.GetA;
    case 1:
      return s.SetA;
    case 2:
      return s.GetCtxA;
    default:
      return s.SetCtxA;
  }
}
TSocket*& LinkSocketField(TSocket& s, int link) {
  switch (link) {
    case 0:
      return s.GetS;
    case 1:
      return s.SetS;
    case 2:
      return s.GetCtxS;
    default:
      return s.SetCtxS;
  }
}

}  // namespace

// --- TomDeclarationKeeper -------------------------------------------------------------------

TomDeclarationKeeper::TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  SetParams(std::move(params));
}

TomDeclarationKeeper::~TomDeclarationKeeper() = default;

void TomDeclarationKeeper::SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  Params = params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>();
}

void TomDeclarationKeeper::ShowMessage(const std::string& message) const {
  DeclKeeperLog().Write(message);
  if (OnShowMessage) OnShowMessage(message);
}

void TomDeclarationKeeper::ReadFormatVersion(TContainerIndexKeeper& container) {
  const std::int32_t version = ReqInt(container, 6);
  if (version < 0 || version > DeclRecordFormatVersion)
    RaiseErrorFmt("Неизвестная версия формата метаданных: %d", {version});
  FormatVersion = version;
  container.SetPackMode(version != 0 ? 1 : 0);
}

std::string TomDeclarationKeeper::ReadVersionText(TContainerIndexKeeper& container) {
  return ReqStr(container, 1);
}

// --- Reading --------------------------------------------------------------------------------

class TomDeclarationKeeper::TReader {
 public:
  TReader(TomDeclarationKeeper& keeper, TContainerIndexKeeper& c, TDeclaration& decl)
      : K_(keeper), C_(c), D_(decl) {}

  void Run() {
    ReadRoot();
    ReadTypes();
    ReadAncestors();
    CheckAncestorCycles();
    ReadSlots();
    ReadRoles();
    ReadAccess();
    D_.SetLastUID(D_.MaxUID());
  }

 private:
  // The type with that entity number; nil for 0. A number that names no type is an error.
  TType* TypeByUID(std::int32_t uid) {
    if (uid == 0) return nullptr;
    if (uid < 0 || uid > D_.Entities->GetCount())
      RaiseErrorFmt("Ошибка в метаданных: тип с номером %d не найден", {uid});
    auto* entity = static_cast<TDeclEntity*>(D_.Entities->GetItem(uid));
    if (!entity) RaiseErrorFmt("Ошибка в метаданных: тип с номером %d не найден", {uid});
    auto* type = dynamic_cast<TType*>(entity);
    if (!type) RaiseInvalidCast();
    return type;
  }

  void ReadRoot() {
    D_.Version = ReqStr(C_, 1);
    D_.SetFacadeData(CellFromHex(OptStr(C_, 3)));
    D_.GUID = OptStr(C_, 4);
    D_.StructureVersion = OptInt(C_, 5);
    D_.AlterationCount = OptInt(C_, 7);
    D_.AlterationDate = OptStr(C_, 8);
    bool newEmbedding = false;
    for (const char* guid : kNewEmbeddingGUIDs) newEmbedding = newEmbedding || D_.GUID == guid;
    D_.OldEmbedding = !newEmbedding;
    DeclKeeperLog().Write(newEmbedding ? "Новый способ вложения объектов данных"
                                       : "Старый способ вложения объектов данных");
    PCellTree tree = nullptr;
    const std::uint32_t size = C_.GetDataSize(9);
    if (size > 0) {
      void* block = std::malloc(size);
      if (!block) throw std::bad_alloc();
      TCellHolder holder(static_cast<PCell>(block));
      C_.ReadData(9, block, size);
      CheckCellTreeBlock(block, size);
      tree = holder.release();
    } else {
      tree = NewCellTree(0);
    }
    D_.SetExtraData(tree);
  }

  void ReadTypes() {
    const int count = C_.GetItemCount(1);
    K_.FStoredTypeRefs.assign(static_cast<std::size_t>(count), TStoredTypeRefs{});
    for (int k = 1; k <= count; ++k) {
      auto type = std::make_unique<TType>();
      TStoredTypeRefs& refs = K_.FStoredTypeRefs[static_cast<std::size_t>(k - 1)];
      {
        TEntry entry(C_, 1, k);
        type->GUID = OptStr(C_, 16);
        type->UID = ReqInt(C_, 1);
        type->Name = ReqStr(C_, 2);
        type->Kind = static_cast<std::uint8_t>(ReqInt(C_, 3));
        type->Exactness = static_cast<std::int16_t>(ReqInt(C_, 7));
        type->PriorAnc = ReqInt(C_, 6);
        type->CID = ReqInt(C_, 4);
        type->Deleted = ReqBool(C_, 5);
        type->SetIcon(CellFromHex(ReqStr(C_, 8)));
        refs.NameAttr = OptInt(C_, 9);
        refs.PrimaryAttr = OptInt(C_, 17);
        refs.FormCreate = OptInt(C_, 10);
        refs.FormModify = OptInt(C_, 11);
        refs.FormList = OptInt(C_, 12);
        refs.FormSelect = OptInt(C_, 13);
        type->IOMask = ReqStr(C_, 14);
        type->Task = ReqStr(C_, 15);
        entry.Close();
      }
      D_.Types->Add(std::move(type));
    }
  }

  void ReadAncestors() {
    for (int k = 1; k <= D_.Types->Count(); ++k) {
      TType* type = D_.TypeByIDT(k);
      TEntry entry(C_, 1, k);
      const int count = C_.GetItemCount(1);
      for (int j = 1; j <= count; ++j) {
        TEntry ancestor(C_, 1, j);
        if (TType* found = TypeByUID(ReqInt(C_, 1))) type->Ancestors->Add(found);
        ancestor.Close();
      }
      entry.Close();
    }
  }

  // Ancestors that lead back to the type would make every walk up the tree endless.
  void CheckAncestorCycles() {
    const int count = D_.Types->Count();
    std::vector<std::uint8_t> mark(static_cast<std::size_t>(count) + 1, 0);  // 0 new, 1 on the way, 2 done
    std::vector<std::pair<TType*, int>> stack;
    for (int start = 1; start <= count; ++start) {
      if (mark[static_cast<std::size_t>(start)] != 0) continue;
      stack.emplace_back(D_.TypeByIDT(start), 0);
      mark[static_cast<std::size_t>(start)] = 1;
      while (!stack.empty()) {
        auto& [type, next] = stack.back();
        if (next >= type->Ancestors->Count()) {
          mark[static_cast<std::size_t>(type->IDT)] = 2;
          stack.pop_back();
          continue;
        }
        TType* ancestor = type->Ancestors->TypeAt(++next);
        std::uint8_t& state = mark[static_cast<std::size_t>(ancestor->IDT)];
        if (state == 1) RaiseErrorFmt("Ошибка в метаданных: цикл в наследовании типа %s", {ancestor->Name});
        if (state == 0) {
          state = 1;
          stack.emplace_back(ancestor, 0);
        }
      }
    }
  }

  void ReadSlots() {
    for (int k = 1; k <= D_.Types->Count(); ++k) {
      TType& type = *D_.TypeByIDT(k);
      TEntry entry(C_, 1, k);
      const int resources = C_.GetItemCount(3);
      for (int f = 1; f <= resources; ++f) {
        TEntry slot(C_, 3, f);
        ReadResourceSlot(type);
        slot.Close();
      }
      const int attrs = C_.GetItemCount(2);
      for (int a = 1; a <= attrs; ++a) {
        TEntry slot(C_, 2, a);
        ReadAttrSlot(type);
        slot.Close();
      }
      entry.Close();
    }
  }

  void ReadResourceSlot(TType& type) {
    const TResRecState state = CheckResRecState(StateByte(ReqInt(C_, 1)));
    if (state == rrsInherited || state == rrsHole) {
      type.Resources->AddSlot(state, nullptr);
      return;
    }
    auto resource = std::make_unique<TResource>();
    resource->UID = ReqInt(C_, 2);
    resource->Deleted = ReqBool(C_, 3);
    resource->Name = ReqStr(C_, 4);
    resource->Setting2 = static_cast<std::uint8_t>(ReqInt(C_, 5));
    resource->Setting1 = static_cast<std::uint8_t>(ReqInt(C_, 6));
    resource->Setting3 = ReqInt(C_, 7);
    type.Resources->AddSlot(state, resource.get());
    resource.release();
  }

  static std::uint8_t StateByte(std::int32_t value) {
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : 0xFF;
  }

  void ReadAttrSlot(TType& type) {
    TAttrsRecState state;
    std::int32_t definingIDT = 0;
    std::int16_t idv = 0;
    if (K_.FormatVersion >= 2) {
      std::uint8_t header[kAttrHeaderSize] = {};
      C_.ReadData(1, header, K_.FormatVersion >= 3 ? kAttrHeaderSize : kAttrHeaderSizeV2);
      state = CheckAttrsRecState(header[0]);
      definingIDT = GetU16(header + 1);
      if (K_.FormatVersion >= 3) idv = static_cast<std::int16_t>(GetU16(header + 3));
    } else {
      state = CheckAttrsRecState(StateByte(ReqInt(C_, 1)));
      definingIDT = ReqInt(C_, 2);
    }
    if (state == amrsInherited || state == amrsHole) {
      const std::int32_t ida = type.Attrs->AddSlot(state, nullptr, definingIDT);
      type.Attrs->SetIDV(ida, idv);
      return;
    }
    auto attr = std::make_unique<TAttr>();
    if (K_.FormatVersion >= 2)
      ReadAttrRecord(*attr);
    else
      ReadNumberedAttr(*attr);
    ReadTypeList(1, attr->VTL_LEGAL);
    ReadTypeList(2, attr->VTL_TABOO);
    const std::string owner = attr->GetDisplayName();
    const int n = K_.FormatVersion >= 2 ? 5 : 11;
    attr->SetInitFunc(ReadFunctional(n, n + 1, flkIncoming, owner).release());
    attr->SetCalcFunc(ReadFunctional(n + 2, n + 3, flkIncoming, owner).release());
    attr->SetLimitFunc(ReadFunctional(n + 4, n + 5, flkIncoming, owner).release());
    TAttr* raw = attr.get();
    const std::int32_t ida = type.Attrs->AddSlot(state, raw, definingIDT);
    attr.release();
    type.Attrs->SetIDV(ida, idv);

    const int sockets = C_.GetItemCount(3);
    for (int s = 1; s <= sockets; ++s) {
      TEntry slot(C_, 3, s);
      ReadSocketSlot(type, *raw);
      slot.Close();
    }
  }

  void ReadAttrRecord(TAttr& attr) {
    std::uint8_t r[kAttrRecordSize] = {};
    C_.ReadData(2, r, kAttrRecordSize);
    const std::uint16_t options = GetU16(r);
    attr.Options = options;
    attr.Deleted = (options & kAttrRemovedBit) != 0;
    attr.Hidden = (options & kAttrHiddenBit) != 0;
    attr.UID = static_cast<std::int32_t>(GetU32(r + 2));
    attr.Physic = r[6];
    attr.AType = TypeByUID(static_cast<std::int32_t>(GetU32(r + 7)));
    attr.Exactness = static_cast<std::int16_t>(GetU16(r + 11));
    attr.ElementCount = GetU16(r + 13);
    attr.KeyType = TypeByUID(static_cast<std::int32_t>(GetU32(r + 15)));
    attr.KeyComplex = r[19];
    attr.KeyEtn = static_cast<std::int16_t>(GetU16(r + 20));
    attr.X1 = static_cast<TAttrLink>(GetU32(r + 22)) | static_cast<TAttrLink>(GetU32(r + 26)) << 32;
    attr.CID = static_cast<std::int32_t>(GetU32(r + 30));
    attr.DelTrigger = r[34];
    attr.RstrDelTrgr = r[35];
    attr.RstrLackTrgr = r[36];
    attr.Store = r[37];
    attr.EVisibility = r[38];
    attr.Name = OptStr(C_, 3);
    attr.IOMask = OptStr(C_, 4);
    attr.ElementNames.SetText(OptStr(C_, 11));
    attr.SetGUID(OptStr(C_, 14));
    attr.ExtraText = OptStr(C_, 15);
  }

  void ReadNumberedAttr(TAttr& attr) {
    attr.UID = ReqInt(C_, 3);
    attr.Name = ReqStr(C_, 4);
    attr.Physic = static_cast<std::uint8_t>(ReqInt(C_, 5));
    attr.AType = TypeByUID(ReqInt(C_, 6));
    attr.Exactness = static_cast<std::int16_t>(ReqInt(C_, 7));
    attr.SetOption(aoIsDynamic, ReqBool(C_, 8));
    attr.SetOption(aoIsAutoFill, ReqBool(C_, 9));
    attr.SetOption(aoIsLateFill, ReqBool(C_, 10));
    attr.ElementCount = ReqInt(C_, 17);
    attr.ElementNames.SetText(ReqStr(C_, 18));
    attr.KeyType = TypeByUID(ReqInt(C_, 19));
    attr.KeyComplex = static_cast<std::uint8_t>(ReqInt(C_, 20));
    attr.KeyEtn = static_cast<std::int16_t>(ReqInt(C_, 21));
    attr.SetOption(aoKeyUnique, ReqBool(C_, 22));
    attr.ExtraText = ReqStr(C_, 23);
    // The link descriptor as one number: an integer holds its low dword; a float the whole.
    const TKeeperValue link = C_.GetItemValue(24);
    if (link.IsFloat())
      attr.X1 = static_cast<TAttrLink>(LinkFromFloat(link.AsFloat(), attr));
    else
      attr.X1 = static_cast<TAttrLink>(static_cast<std::uint32_t>(ReqInt(C_, 24)));
    attr.CID = ReqInt(C_, 25);
    attr.Deleted = ReqBool(C_, 26);
    attr.DelTrigger = static_cast<std::uint8_t>(ReqInt(C_, 27));
    attr.RstrDelTrgr = static_cast<std::uint8_t>(ReqInt(C_, 28));
    attr.RstrLackTrgr = static_cast<std::uint8_t>(ReqInt(C_, 29));
    attr.IOMask = ReqStr(C_, 30);
    attr.Store = static_cast<std::uint8_t>(OptInt(C_, 31));
    attr.EVisibility = static_cast<std::uint8_t>(OptInt(C_, 32));
    attr.SetOption(aoIsObjHEntry, OptBool(C_, 33));
    attr.Hidden = OptBool(C_, 34);
    attr.SetGUID(OptStr(C_, 35));
  }

  // The whole descriptor kept as a float. A value no 64-bit integer holds (out of range, not a
  // number) is damage; converting it would be undefined.
  static std::int64_t LinkFromFloat(double value, const TAttr& attr) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(value >= -kLimit && value < kLimit))
      RaiseErrorFmt("Ошибка в метаданных: неверный дескриптор связи атрибута %s", {attr.Name});
    return static_cast<std::int64_t>(value);
  }

  void ReadTypeList(int list, TTypeList& types) {
    const int count = C_.GetItemCount(list);
    for (int j = 1; j <= count; ++j) {
      TEntry entry(C_, list, j);
      if (TType* type = TypeByUID(ReqInt(C_, 1))) types.Add(type);
      entry.Close();
    }
  }

  std::unique_ptr<TFunctional> ReadFunctional(int nameItem, int list, std::uint8_t listKind,
                                              const std::string& owner) {
    std::string name = OptStr(C_, nameItem);
    if (name.empty()) return nullptr;
    if (name == kRenamedFunctional) name = kRenamedFunctionalTo;
    std::unique_ptr<TFunctional> functional = CreateRegisteredFunctional(name, listKind);
    if (!functional && name.size() == 15 && name.compare(11, 4, "ript") == 0)
      functional = CreateRegisteredFunctional(kScriptFunctional, listKind);
    TFuncPlaceholder* placeholder = nullptr;
    if (!functional) {
      DeclKeeperLog().WriteFmt("Функционал [%s] для атрибута [%s] не найден.", {name, owner});
      auto made = std::make_unique<TFuncPlaceholder>(listKind, name);
      placeholder = made.get();
      functional = std::move(made);
    }
    const int count = C_.GetItemCount(list);
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
      TEntry entry(C_, list, i);
      const std::string text = OptStr(C_, 1);
      entry.Close();
      if (placeholder)
        lines.push_back(text);
      else if (!text.empty())
        SetFunctionalParam(*functional, i, text);
    }
    if (placeholder) placeholder->SetParamLines(lines);
    return functional;
  }

  void ReadSocketSlot(TType& type, TAttr& attr) {
    const bool numbered = K_.FormatVersion < 2;
    TSocketsRec rec;
    std::uint16_t options = 0;
    std::int32_t uid = 0;
    bool removed = false;
    if (numbered) {
      rec.State = CheckSocketsRecState(StateByte(ReqInt(C_, 1)));
      rec.Flags = static_cast<std::uint8_t>(ReqInt(C_, 2));
      if (rec.State == srsBase) {
        removed = ReqBool(C_, 28);
        uid = OptInt(C_, 3);
      }
    } else {
      std::uint8_t header[kSocketHeaderSize] = {};
      C_.ReadData(1, header, kSocketHeaderSize);
      rec.State = CheckSocketsRecState(header[0]);
      rec.Flags = header[1];
      options = GetU16(header + 2);
      uid = static_cast<std::int32_t>(GetU32(header + 4));
      removed = (options & kSocketRemovedBit) != 0;
    }
    if (rec.State != srsBase) {
      attr.Sockets->AddSlot(rec);
      return;
    }
    auto socket = std::make_unique<TSocket>();
    socket->UID = uid;
    socket->Removed = removed;
    socket->Deleted = removed;
    TStoredLinks links;
    const bool takeLinks = !type.Deleted && !attr.Deleted;
    std::int32_t ownType = 0;
    if (!removed) {
      if (numbered) {
        ReadNumberedSocket(*socket, links, ownType);
      } else {
        std::uint8_t r[kSocketRecordSize] = {};
        C_.ReadData(2, r, kSocketRecordSize);
        socket->Options = static_cast<std::uint16_t>(options & ~kSocketRemovedBit);
        socket->Kind = r[0];
        socket->Element = GetU16(r + 1);
        for (int i = 0; i < 8; ++i) links.Id[i] = GetU16(r + 3 + 2 * i);
        socket->Vector = r[19];
        socket->FuncKind = r[20];
        socket->ParamNo = GetU16(r + 21);
        socket->ModeByte = r[23];
        ownType = static_cast<std::int32_t>(GetU32(r + 24));
        socket->CID = static_cast<std::int32_t>(GetU32(r + 28));
        socket->Priority = static_cast<std::int8_t>(OptInt(C_, 7));
      }
      if (socket->Kind > skConstant) RaiseCaseOutOfRangeProc("AKind");
      const std::string owner = attr.GetDisplayName();
      const int n = numbered ? 21 : 3;
      socket->SetOutFunc(ReadFunctional(n, n + 1, flkOutgoing, owner).release());
      socket->SetSrcFunc(ReadFunctional(n + 2, n + 3, flkSource, owner).release());
      if (takeLinks) socket->ValueType = TypeByUID(ownType);
    }
    rec.Socket = socket.get();
    attr.Sockets->AddSlot(rec);
    TSocket* raw = socket.release();
    if (!removed && takeLinks) {
      bool any = false;
      for (std::int32_t id : links.Id) any = any || id != 0;
      if (any) K_.FStoredLinks[raw] = links;
    }
  }

  void ReadNumberedSocket(TSocket& socket, TStoredLinks& links, std::int32_t& ownType) {
    socket.Kind = static_cast<std::uint8_t>(ReqInt(C_, 4));
    socket.Element = ReqInt(C_, 5);
    socket.SetOption(0, ReqBool(C_, 6));
    socket.SetOption(1, ReqBool(C_, 7));
    const int items[8] = {8, 9, 10, 11, 12, 13, 30, 31};
    for (int i = 0; i < 8; ++i) links.Id[i] = OptInt(C_, items[i]);
    socket.SetOption(3, ReqBool(C_, 14));
    socket.SetOption(4, ReqBool(C_, 15));
    socket.Vector = static_cast<std::uint8_t>(ReqInt(C_, 16));
    socket.SetOption(2, ReqBool(C_, 17));
    socket.FuncKind = static_cast<std::uint8_t>(ReqInt(C_, 18));
    socket.ParamNo = ReqInt(C_, 19);
    socket.SetOption(5, ReqBool(C_, 20));
    socket.ModeByte = static_cast<std::uint8_t>(ReqInt(C_, 25));
    ownType = ReqInt(C_, 26);
    socket.CID = ReqInt(C_, 27);
    socket.SetOption(7, ReqBool(C_, 29));
  }

  void ReadRoles() {
    const int count = C_.GetItemCount(3);
    for (int k = 1; k <= count; ++k) {
      auto role = std::make_unique<TRoleEntity>();
      {
        TEntry entry(C_, 3, k);
        role->UID = ReqInt(C_, 2);
        role->Deleted = ReqBool(C_, 3);
        role->Hidden = ReqBool(C_, 4);
        role->CID = ReqInt(C_, 5);
        role->Name = ReqStr(C_, 6);
        role->GUID = ReqStr(C_, 7);
        entry.Close();
      }
      D_.Roles->Add(std::move(role));
    }
  }

  void ReadAccess() {
    for (int k = 1; k <= D_.Roles->Count(); ++k) {
      TRoleEntity* role = D_.Roles->RoleAt(k);
      TEntry entry(C_, 3, k);
      const int count = C_.GetItemCount(1);
      for (int j = 1; j <= count; ++j) {
        TEntry access(C_, 1, j);
        const bool flag = ReqBool(C_, 1);
        std::uint8_t code = 0;
        C_.ReadData(2, &code, 1);
        const std::string guid = ReqStr(C_, 3);
        const std::int32_t value = ReqInt(C_, 4);
        access.Close();
        TDeclEntity* subject = D_.EntityByGUID(guid);
        if (!subject) DeclKeeperLog().WriteFmt("При загрузке сущность %s не найдена!", {guid});
        auto info = std::make_unique<TAccessInfo>(flag, subject, code);
        info->Value = value;
        role->AddAccess(std::move(info));
      }
      entry.Close();
    }
  }

  TomDeclarationKeeper& K_;
  TContainerIndexKeeper& C_;
  TDeclaration& D_;
};

std::unique_ptr<TDeclaration> TomDeclarationKeeper::Read(TContainerIndexKeeper& container) {
  FStoredLinks.clear();
  FStoredTypeRefs.clear();
  if (container.GetCount() == 0) RaiseError("Переданы пустые метаданные");
  ReadFormatVersion(container);
  auto declaration = std::make_unique<TDeclaration>();
  try {
    TReader(*this, container, *declaration).Run();
    ResolveInherited(*declaration);
    Bind(*declaration);
  } catch (...) {
    FStoredLinks.clear();
    FStoredTypeRefs.clear();
    throw;
  }
  FStoredLinks.clear();
  FStoredTypeRefs.clear();
  return declaration;
}

// --- Inherited slots ------------------------------------------------------------------------

namespace {

// The resolution below recurses along the ancestors. Deeper than the number of types only along
// a cycle (which the reader refuses, but a declaration built elsewhere may hold); the fixed bound
// keeps a damaged record with an absurdly long chain from exhausting the stack.
constexpr int kMaxInheritanceDepth = 1000;

void CheckDepth(const TDeclaration& decl, int depth) {
  if (depth > decl.Types->Count() || depth > kMaxInheritanceDepth)
    RaiseError("Ошибка в метаданных: цикл или слишком длинная цепочка наследования типов");
}

// Slots of one kind whose search along the ancestors has already failed: (type, IDA or IDF, IDS
// or 0). A found slot is filled and not searched again; a failed one would be searched once per
// path leading to it, and with several ancestors per type the paths multiply beyond any waiting.
class TFailedSlots {
 public:
  bool Has(const TType& type, std::int32_t id, std::int32_t ids = 0) const {
    return Failed_.count(Key(type, id, ids)) != 0;
  }
  void Add(const TType& type, std::int32_t id, std::int32_t ids = 0) {
    Failed_.insert(Key(type, id, ids));
  }

 private:
  using TKey = std::tuple<const TType*, std::int32_t, std::int32_t>;
  static TKey Key(const TType& type, std::int32_t id, std::int32_t ids) { return {&type, id, ids}; }
  std::set<TKey> Failed_;
};

TAttr* ResolveAttrSlot(TDeclaration& decl, TType& type, std::int32_t ida, int depth,
                       TFailedSlots& failed) {
  CheckDepth(decl, depth);
  if (!type.Attrs->HasIDA(ida)) return nullptr;
  TAttrsRec rec;
  type.Attrs->GetSlot(ida, rec);
  if (rec.State != amrsInherited || rec.Attr) return rec.Attr;
  if (failed.Has(type, ida)) return nullptr;
  auto provides = [&](TType* ancestor) {
    return ancestor && ancestor->Attrs->HasIDA(ida) && !ancestor->Attrs->IsHole(ida);
  };
  TAttr* found = nullptr;
  const std::int32_t hint = type.SourceHint(ida);
  if (hint != 0) {
    TType* source = decl.TypeByIDT(hint);
    if (provides(source)) found = ResolveAttrSlot(decl, *source, ida, depth + 1, failed);
  }
  for (int i = 1; !found && i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (provides(ancestor)) found = ResolveAttrSlot(decl, *ancestor, ida, depth + 1, failed);
  }
  if (found)
    type.Attrs->SetAttr(ida, found);
  else
    failed.Add(type, ida);
  return found;
}

TResource* ResolveResourceSlot(TDeclaration& decl, TType& type, std::int32_t idf, int depth,
                               TFailedSlots& failed) {
  CheckDepth(decl, depth);
  if (!type.Resources->HasIDF(idf)) return nullptr;
  TResourcesRec rec;
  type.Resources->GetSlot(idf, rec);
  if (rec.State != rrsInherited || rec.Resource) return rec.Resource;
  if (failed.Has(type, idf)) return nullptr;
  for (int i = 1; i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (!ancestor || !ancestor->Resources->HasIDF(idf) || ancestor->Resources->StateByIDF(idf) == rrsHole)
      continue;
    if (TResource* found = ResolveResourceSlot(decl, *ancestor, idf, depth + 1, failed)) {
      type.Resources->SetResource(idf, found);
      return found;
    }
  }
  failed.Add(type, idf);
  return nullptr;
}

// The socket of an inherited socket slot, from the first direct ancestor that has it; an empty
// inherited slot of that ancestor is resolved first.
TSocket* FindInheritedSocket(TDeclaration& decl, TType& type, std::int32_t ida, std::int32_t ids,
                             int depth, TFailedSlots& failed) {
  CheckDepth(decl, depth);
  if (failed.Has(type, ida, ids)) return nullptr;
  for (int i = 1; i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (!ancestor || !ancestor->Attrs->HasIDA(ida) || ancestor->Attrs->IsHole(ida)) continue;
    TAttr* attr = ancestor->Attrs->AttrByIDA(ida);
    if (!attr || !attr->Sockets->HasIDS(ids)) continue;
    const TSocketsRecState state = attr->Sockets->StateByIDS(ids);
    if (state == srsHole) continue;
    if (TSocket* socket = attr->Sockets->SocketByIDS(ids)) return socket;
    if (state != srsInherited) continue;
    if (TSocket* socket = FindInheritedSocket(decl, *ancestor, ida, ids, depth + 1, failed)) {
      attr->Sockets->SetSocket(ids, socket);
      return socket;
    }
  }
  failed.Add(type, ida, ids);
  return nullptr;
}

}  // namespace

void TomDeclarationKeeper::ResolveInherited(TDeclaration& declaration) {
  const int count = declaration.Types->Count();
  TFailedSlots failedAttrs, failedResources, failedSockets;
  for (int idt = 1; idt <= count; ++idt) {
    TType& type = *declaration.TypeByIDT(idt);
    for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida)
      ResolveAttrSlot(declaration, type, ida, 0, failedAttrs);
  }
  for (int idt = 1; idt <= count; ++idt) {
    TType& type = *declaration.TypeByIDT(idt);
    for (std::int32_t idf = 1; idf <= type.Resources->Count(); ++idf) {
      if (type.Resources->StateByIDF(idf) != rrsInherited || type.Resources->ResourceByIDF(idf)) continue;
      if (!ResolveResourceSlot(declaration, type, idf, 0, failedResources))
        RaiseError("предок ресурса не найден");
    }
  }
  for (int idt = 1; idt <= count; ++idt) {
    TType& type = *declaration.TypeByIDT(idt);
    if (type.Deleted) continue;
    for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
      const TAttrsRecState state = type.Attrs->StateByIDA(ida);
      TAttr* attr = type.Attrs->AttrByIDA(ida);
      if (state == amrsInherited || state == amrsHole || !attr) continue;
      for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
        if (attr->Sockets->StateByIDS(ids) != srsInherited || attr->Sockets->SocketByIDS(ids)) continue;
        if (TSocket* socket = FindInheritedSocket(declaration, type, ida, ids, 0, failedSockets))
          attr->Sockets->SetSocket(ids, socket);
      }
    }
  }
  for (int idt = 1; idt <= count; ++idt) {
    TType& type = *declaration.TypeByIDT(idt);
    for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
      const TAttrsRecState state = type.Attrs->StateByIDA(ida);
      TAttr* attr = type.Attrs->AttrByIDA(ida);
      if (state == amrsInherited && !attr) {
        DeclKeeperLog().Write("незаполненный унаследованный атрибут");
        continue;
      }
      if (type.Deleted || !attr || state == amrsInherited || state == amrsHole) continue;
      for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids)
        if (attr->Sockets->StateByIDS(ids) == srsInherited && !attr->Sockets->SocketByIDS(ids))
          DeclKeeperLog().Write("незаполненный унаследованный сокет ... " +
                                plat::Format("type=%s attr=%s socket=%d", {type.Name, attr->Name, ids}));
    }
  }
}

// --- Binding --------------------------------------------------------------------------------

class TomDeclarationKeeper::TBinder {
 public:
  TBinder(TomDeclarationKeeper& keeper, TDeclaration& decl) : K_(keeper), D_(decl) {}

  void Run() {
    BindTypes();
    BindMainChains();
    int unlinked = ClearDanglingLinks();
    if (unlinked != 0) {
      std::string message = "Внимание, при загрузке метаданных обнаружены ошибки.";
      if (K_.Params->RemoveUnlinkedSockets)
        message += "\r\nНесвязанные сокеты были удалены. (N=" + std::to_string(unlinked) +
                   ")\r\nИсправления вступят в силу после первой модификации метаданных.";
      K_.ShowMessage(message);
    }
  }

 private:
  std::int32_t Stored(TSocket& socket, int field) {
    auto found = K_.FStoredLinks.find(&socket);
    return found == K_.FStoredLinks.end() ? 0 : found->second.Id[field];
  }
  std::int32_t StoredA(TSocket& socket, int link) { return Stored(socket, 2 * link); }
  std::int32_t StoredS(TSocket& socket, int link) { return Stored(socket, 2 * link + 1); }

  void SetLink(TSocket& socket, int link, TAttr* attr, TSocket* target) {
    LinkAttrField(socket, link) = attr;
    LinkSocketField(socket, link) = target;
    auto found = K_.FStoredLinks.find(&socket);
    if (found != K_.FStoredLinks.end()) {
      found->second.Id[2 * link] = 0;
      found->second.Id[2 * link + 1] = 0;
    }
  }

  void BindTypes() {
    for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
      if (static_cast<std::size_t>(idt) > K_.FStoredTypeRefs.size()) break;
      const TStoredTypeRefs& refs = K_.FStoredTypeRefs[static_cast<std::size_t>(idt - 1)];
      TType& type = *D_.TypeByIDT(idt);
      type.NameAttr = AttrOrNil(&type, refs.NameAttr);
      type.PrimaryAttr = AttrOrNil(&type, refs.PrimaryAttr);
      type.FormCreate = ResourceOrNil(type, refs.FormCreate);
      type.FormModify = ResourceOrNil(type, refs.FormModify);
      type.FormList = ResourceOrNil(type, refs.FormList);
      type.FormSelect = ResourceOrNil(type, refs.FormSelect);
    }
  }

  // The attribute of a chain step; a missing one is reported and ends the chain.
  TAttr* ChainAttr(const TType* type, std::int32_t ida) {
    TAttr* attr = AttrOrNil(type, ida);
    if (!attr)
      K_.ShowMessage(plat::Format("Ошибка в метаданных: Атрибут не найден: %s.%d", {TypeNameOf(type), ida}));
    return attr;
  }
  TSocket* ChainSocket(const TAttr* attr, std::int32_t ids) {
    if (!attr) {
      K_.ShowMessage(plat::Format("Ошибка в метаданных: Атрибут = nil, IDS = %d", {ids}));
      return nullptr;
    }
    TSocket* socket = SocketOrNil(attr, ids);
    if (!socket)
      K_.ShowMessage(plat::Format("Ошибка в метаданных: Сокет не найден: %s.%d", {attr->Name, ids}));
    return socket;
  }

  // Chain 0 follows the Get link of main socket M, chains 1 and 2 its context links.
  void ResolveChain(TType& type, TAttr& x, TSocket& m, int chain) {
    const int link = chain == 0 ? 0 : chain + 1;
    const std::int32_t ida = StoredA(m, link);
    const std::int32_t ids = StoredS(m, link);
    if (ida == 0 && ids == 0) return;
    TAttr* currentA = ChainAttr(&type, ida);
    if (!currentA) return;
    TSocket* currentS = ChainSocket(currentA, ids);
    TAttr* previousA = &x;
    TSocket* previousS = &m;
    for (int step = 0; currentS; ++step) {
      if (step == 0 && chain != 0)
        SetLink(m, link, currentA, currentS);
      else if (previousS)
        SetLink(*previousS, 0, currentA, currentS);
      if (previousA)
        SetLink(*currentS, 1, previousA, previousS);
      else
        SetLink(*currentS, 1, nullptr, nullptr);
      TAttr* nextA = nullptr;
      TSocket* nextS = nullptr;
      TAttr* backA = nullptr;
      TSocket* backS = nullptr;
      const std::int32_t getA = StoredA(*currentS, 0);
      if (getA != 0) {
        const std::int32_t getS = StoredS(*currentS, 0);
        TType* nextType = currentS->ValueType ? currentS->ValueType
                          : currentA          ? currentA->ValueType()
                                              : nullptr;
        nextA = ChainAttr(nextType, getA);
        if (!nextA) return;
        nextS = ChainSocket(nextA, getS);
        if (!nextS) return;
        const std::int32_t setA = StoredA(*nextS, 1);
        if (setA != 0) {
          backA = AttrOrNil(nextType, setA);
          backS = SocketOrNil(backA, StoredS(*nextS, 1));
          if (backS) SetLink(*backS, 1, previousA, previousS);
        }
        SetLink(*currentS, 0, nextA, nextS);
      }
      previousA = backA;
      previousS = backS;
      currentA = nextA;
      currentS = nextS;
    }
  }

  void BindMainChains() {
    for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
      TType& type = *D_.TypeByIDT(idt);
      for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
        const TAttrsRecState state = type.Attrs->StateByIDA(ida);
        TAttr* attr = type.Attrs->AttrByIDA(ida);
        if ((state != amrsBase && state != amrsRedefined) || !attr) continue;
        for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
          TSocket* socket = attr->Sockets->SocketByIDS(ids);
          if (attr->Sockets->StateByIDS(ids) != srsBase || !socket || socket->Removed) continue;
          BindSocket(type, *attr, *socket);
        }
      }
    }
  }

  void BindSocket(TType& type, TAttr& attr, TSocket& socket) {
    if (socket.Kind == skMain) {
      if (socket.IsIn()) {
        ResolveChain(type, attr, socket, 0);
        if (StoredA(socket, 2) != 0) ResolveChain(type, attr, socket, 1);
        if (StoredA(socket, 3) != 0) ResolveChain(type, attr, socket, 2);
        if (!socket.GetS && StoredS(socket, 0) == 0) {
          K_.ShowMessage(plat::Format("Несвязанный входящий сокет удаляется: %s.%s.%d",
                                      {type.Name, attr.GetDisplayName(), socket.IDS}));
          socket.Removed = true;
        }
      } else {
        if (StoredA(socket, 2) != 0) ResolveChain(type, attr, socket, 1);
        if (StoredA(socket, 3) != 0) ResolveChain(type, attr, socket, 2);
      }
    } else if (socket.IsTransport() && StoredS(socket, 2) != 0) {
      TAttr* partnerA = AttrOrNil(&type, StoredA(socket, 2));
      TSocket* partner = SocketOrNil(partnerA, StoredS(socket, 2));
      // A missing partner stays a stored id: the dangling check clears and counts it.
      if (partner) {
        SetLink(socket, 2, partnerA, partner);
        SetLink(*partner, 1, &attr, &socket);
      }
    }
  }

  int ClearDanglingLinks() {
    int count = 0;
    for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
      TType& type = *D_.TypeByIDT(idt);
      if (type.Deleted) continue;
      for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
        if (type.Attrs->StateByIDA(ida) == amrsHole) continue;
        TAttr* attr = type.Attrs->AttrByIDA(ida);
        if (!attr || attr->Deleted) continue;
        for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
          if (attr->Sockets->StateByIDS(ids) == srsHole) continue;
          TSocket* socket = attr->Sockets->SocketByIDS(ids);
          if (!socket || socket->Deleted || socket->Removed) continue;
          auto found = K_.FStoredLinks.find(socket);
          if (found == K_.FStoredLinks.end()) continue;
          for (int field = 0; field < 8; ++field) {
            const std::int32_t id = found->second.Id[field];
            if (id == 0) continue;
            found->second.Id[field] = 0;
            if (field % 2 == 0)
              LinkAttrField(*socket, field / 2) = nullptr;
            else
              LinkSocketField(*socket, field / 2) = nullptr;
            ++count;
            std::string description = plat::Format(
                "%s.%s ids=%d kind=%s %s",
                {type.Name, attr->Name, socket->IDS, SocketKindName(socket->Kind), kLinkFieldNames[field]});
            if (socket->IsMain()) description += std::string("  ") + (socket->IsIn() ? "svIn" : "svOut");
            description = plat::Format("%s  PtrVal = %d", {description, id});
            if (K_.Params->RemoveUnlinkedSockets) {
              DeclKeeperLog().WriteFmt("Несвязанный сокет удаляется: %s.%s.%d",
                                       {type.Name, attr->Name, socket->IDS});
              socket->Removed = true;
            } else {
              DeclKeeperLog().Write("Найден несвязанный указатель ... " + description);
            }
          }
        }
      }
    }
    return count;
  }

  TomDeclarationKeeper& K_;
  TDeclaration& D_;
};

void TomDeclarationKeeper::Bind(TDeclaration& declaration) {
  const auto start = std::chrono::steady_clock::now();
  TBinder(*this, declaration).Run();
  FStoredLinks.clear();
  if (LogTiming) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    DeclKeeperLog().WriteFmt("на связывание метаданных потрачено: %d ms", {static_cast<std::int32_t>(ms)});
  }
}

// --- Writing --------------------------------------------------------------------------------

class TomDeclarationKeeper::TWriter {
 public:
  TWriter(TomDeclarationKeeper& keeper, TContainerIndexKeeper& c, const TDeclaration& decl)
      : K_(keeper), C_(c), D_(decl) {}

  bool Run() {
    SetInt(C_, 6, DeclRecordFormatVersion);
    K_.ReadFormatVersion(C_);
    SetStr(C_, 1, D_.Version);
    SetStr(C_, 3, HexOf(D_.FacadeData));
    SetStr(C_, 4, D_.GUID);
    SetInt(C_, 5, D_.StructureVersion);
    SetInt(C_, 7, D_.AlterationCount);
    SetStr(C_, 8, D_.AlterationDate);
    if (D_.ExtraData) {
      TCellHolder packed(PackCellTree(D_.ExtraData));
      C_.WriteData(9, packed.get(), CellSize(packed.get()));
    }
    for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
      TEntry entry(C_, 1, idt);
      if (!WriteType(D_.Types->TypeByIDT(idt))) return false;
      entry.Close();
    }
    for (int k = 1; k <= D_.Roles->Count(); ++k) {
      TEntry entry(C_, 3, k);
      WriteRole(*D_.Roles->RoleAt(k));
      entry.Close();
    }
    return true;
  }

 private:
  bool Aborted() const { return K_.AbortRequested.load(std::memory_order_relaxed); }

  bool WriteType(const TType* type) {
    if (!type) {
      // An empty type slot keeps its position as a removed, nameless type.
      SetInt(C_, 1, 0);
      SetStr(C_, 2, "");
      SetInt(C_, 3, 0);
      SetInt(C_, 4, 0);
      SetBool(C_, 5, true);
      SetStr(C_, 8, "");
      SetStr(C_, 14, "");
      SetStr(C_, 15, "");
      SetInt(C_, 6, 0);
      SetInt(C_, 7, 0);
      return true;
    }
    SetInt(C_, 1, type->UID);
    SetStr(C_, 16, type->GUID);
    SetStr(C_, 2, type->Name);
    SetInt(C_, 3, type->Kind);
    SetInt(C_, 4, type->CID);
    SetBool(C_, 5, type->Deleted);
    SetStr(C_, 8, HexOf(type->Icon));
    SetInt(C_, 9, TDeclEntity::GetID(type->NameAttr));
    SetInt(C_, 17, TDeclEntity::GetID(type->PrimaryAttr));
    SetInt(C_, 10, TDeclEntity::GetID(type->FormCreate));
    SetInt(C_, 11, TDeclEntity::GetID(type->FormModify));
    SetInt(C_, 12, TDeclEntity::GetID(type->FormList));
    SetInt(C_, 13, TDeclEntity::GetID(type->FormSelect));
    SetStr(C_, 14, type->IOMask);
    SetStr(C_, 15, type->Task);
    int entryNo = 0;
    for (int j = 1; j <= type->Ancestors->Count(); ++j) {
      const TType* ancestor = type->Ancestors->TypeAt(j);
      if (!ancestor) continue;
      TEntry entry(C_, 1, ++entryNo);
      SetInt(C_, 1, ancestor->UID);
      entry.Close();
    }
    SetInt(C_, 6, type->PriorAnc);
    SetInt(C_, 7, type->Exactness);
    for (std::int32_t idf = 1; idf <= type->Resources->Count(); ++idf) {
      TEntry entry(C_, 3, idf);
      WriteResourceSlot(*type, idf);
      entry.Close();
    }
    for (std::int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
      if (Aborted()) return false;
      TEntry entry(C_, 2, ida);
      if (!WriteAttrSlot(*type, ida)) return false;
      entry.Close();
    }
    return true;
  }

  void WriteResourceSlot(const TType& type, std::int32_t idf) {
    TResRecState state = type.Resources->StateByIDF(idf);
    const TResource* resource = type.Resources->ResourceByIDF(idf);
    if ((state == rrsBase || state == rrsRedefined) && !resource) state = rrsHole;
    SetInt(C_, 1, state);
    if (state == rrsInherited || state == rrsHole) return;
    SetInt(C_, 2, resource->UID);
    SetBool(C_, 3, resource->Deleted);
    SetStr(C_, 4, resource->Name);
    SetInt(C_, 5, resource->Setting2);
    SetInt(C_, 6, resource->Setting1);
    SetInt(C_, 7, resource->Setting3);
  }

  bool WriteAttrSlot(const TType& type, std::int32_t ida) {
    TAttrsRec slot;
    type.Attrs->GetSlot(ida, slot);
    if ((slot.State == amrsBase || slot.State == amrsRedefined) && !slot.Attr) slot.State = amrsHole;
    std::uint8_t header[kAttrHeaderSize] = {};
    header[0] = slot.State;
    PutU16(header + 1, static_cast<std::uint32_t>(slot.DefiningIDT));
    PutU16(header + 3, static_cast<std::uint16_t>(slot.IDV));
    C_.WriteData(1, header, kAttrHeaderSize);
    if (slot.State == amrsInherited || slot.State == amrsHole) return true;
    const TAttr& attr = *slot.Attr;
    std::uint8_t r[kAttrRecordSize] = {};
    std::uint16_t options = static_cast<std::uint16_t>(attr.Options & ~(kAttrRemovedBit | kAttrHiddenBit));
    if (attr.Deleted) options |= kAttrRemovedBit;
    if (attr.Hidden) options |= kAttrHiddenBit;
    PutU16(r, options);
    PutU32(r + 2, static_cast<std::uint32_t>(attr.UID));
    r[6] = attr.Physic;
    PutU32(r + 7, static_cast<std::uint32_t>(EntityUIDOf(attr.AType)));
    PutU16(r + 11, static_cast<std::uint16_t>(attr.Exactness));
    PutU16(r + 13, static_cast<std::uint32_t>(attr.ElementCount));
    PutU32(r + 15, static_cast<std::uint32_t>(EntityUIDOf(attr.KeyType)));
    r[19] = attr.KeyComplex;
    PutU16(r + 20, static_cast<std::uint16_t>(attr.KeyEtn));
    PutU32(r + 22, static_cast<std::uint32_t>(attr.X1));
    PutU32(r + 26, static_cast<std::uint32_t>(attr.X1 >> 32));
    PutU32(r + 30, static_cast<std::uint32_t>(attr.CID));
    r[34] = attr.DelTrigger;
    r[35] = attr.RstrDelTrgr;
    r[36] = attr.RstrLackTrgr;
    r[37] = attr.Store;
    r[38] = attr.EVisibility;
    C_.WriteData(2, r, kAttrRecordSize);
    if (!attr.Name.empty()) SetStr(C_, 3, attr.Name);
    if (!attr.IOMask.empty()) SetStr(C_, 4, attr.IOMask);
    WriteFunctional(5, 6, attr.InitFunc.get());
    WriteFunctional(7, 8, attr.CalcFunc.get());
    WriteFunctional(9, 10, attr.LimitFunc.get());
    std::string names;
    for (int i = 0; i < attr.ElementNames.Count(); ++i) {
      if (i > 0) names += "\r\n";
      names += attr.ElementNames.Strings(i);
    }
    if (!names.empty()) SetStr(C_, 11, names);
    if (!attr.GUID.empty()) SetStr(C_, 14, attr.GUID.substr(0, 38));
    if (!attr.ExtraText.empty()) SetStr(C_, 15, attr.ExtraText);
    WriteTypeList(1, attr.VTL_LEGAL);
    WriteTypeList(2, attr.VTL_TABOO);
    const bool linksKept = !type.Deleted && !attr.Deleted;
    for (std::int32_t ids = 1; ids <= attr.Sockets->Count(); ++ids) {
      if (Aborted()) return false;
      TEntry entry(C_, 3, ids);
      WriteSocketSlot(attr, ids, linksKept);
      entry.Close();
    }
    return true;
  }

  void WriteTypeList(int list, const TTypeList& types) {
    int entryNo = 0;
    for (int j = 1; j <= types.Count(); ++j) {
      const TType* type = types.TypeAt(j);
      if (!type) continue;
      TEntry entry(C_, list, ++entryNo);
      SetInt(C_, 1, type->UID);
      entry.Close();
    }
  }

  void WriteSocketSlot(const TAttr& attr, std::int32_t ids, bool linksKept) {
    TSocketsRec slot;
    attr.Sockets->GetSlot(ids, slot);
    if (slot.State == srsBase && !slot.Socket) slot.State = srsHole;
    std::uint8_t header[kSocketHeaderSize] = {};
    header[0] = slot.State;
    header[1] = slot.Flags;
    const TSocket* socket = slot.State == srsBase ? slot.Socket : nullptr;
    const bool removed = socket && (socket->Removed || socket->Deleted);
    if (socket) {
      std::uint16_t options = static_cast<std::uint16_t>(socket->Options & ~kSocketRemovedBit);
      if (removed) options |= kSocketRemovedBit;
      PutU16(header + 2, options);
      PutU32(header + 4, static_cast<std::uint32_t>(socket->UID));
    }
    C_.WriteData(1, header, kSocketHeaderSize);
    if (!socket || removed) return;
    std::uint8_t r[kSocketRecordSize] = {};
    r[0] = socket->Kind;
    PutU16(r + 1, static_cast<std::uint32_t>(socket->Element));
    if (linksKept) {
      const std::int32_t ids8[8] = {TDeclEntity::GetID(socket->GetA),    TDeclEntity::GetID(socket->GetS),
                                    TDeclEntity::GetID(socket->SetA),    TDeclEntity::GetID(socket->SetS),
                                    TDeclEntity::GetID(socket->GetCtxA), TDeclEntity::GetID(socket->GetCtxS),
                                    TDeclEntity::GetID(socket->SetCtxA), TDeclEntity::GetID(socket->SetCtxS)};
      for (int i = 0; i < 8; ++i) PutU16(r + 3 + 2 * i, static_cast<std::uint32_t>(ids8[i]));
    }
    r[19] = socket->Vector;
    r[20] = socket->FuncKind;
    PutU16(r + 21, static_cast<std::uint32_t>(socket->ParamNo));
    r[23] = socket->ModeByte;
    PutU32(r + 24, static_cast<std::uint32_t>(EntityUIDOf(socket->ValueType)));
    PutU32(r + 28, static_cast<std::uint32_t>(socket->CID));
    C_.WriteData(2, r, kSocketRecordSize);
    WriteFunctional(3, 4, socket->OutFunc.get());
    WriteFunctional(5, 6, socket->SrcFunc.get());
    if (socket->Priority != 0) SetInt(C_, 7, socket->Priority);
  }

  void WriteFunctional(int nameItem, int list, const TFunctional* functional) {
    if (!functional) return;
    SetStr(C_, nameItem, FunctionalKey(functional));
    const bool placeholder = dynamic_cast<const TFuncPlaceholder*>(functional) != nullptr;
    const std::vector<std::string> params = FunctionalParams(functional);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (!placeholder && params[i].empty()) continue;
      TEntry entry(C_, list, static_cast<int>(i + 1));
      SetStr(C_, 1, params[i]);
      entry.Close();
    }
  }

  void WriteRole(const TRoleEntity& role) {
    SetInt(C_, 1, 0);
    SetInt(C_, 2, role.UID);
    SetBool(C_, 3, role.Deleted);
    SetBool(C_, 4, role.Hidden);
    SetInt(C_, 5, role.CID);
    SetStr(C_, 6, role.Name);
    SetStr(C_, 7, role.GUID);
    for (int j = 1; j <= role.AccessCount(); ++j) {
      const TAccessInfo& info = *role.AccessAt(j);
      TEntry entry(C_, 1, j);
      SetBool(C_, 1, info.Flag);
      C_.WriteData(2, &info.Kind, 1);
      SetStr(C_, 3, info.Subject ? info.SubjectGUID() : std::string());
      SetInt(C_, 4, info.Value);
      entry.Close();
    }
  }

  TomDeclarationKeeper& K_;
  TContainerIndexKeeper& C_;
  const TDeclaration& D_;
};

bool TomDeclarationKeeper::Write(const TDeclaration& declaration, TContainerIndexKeeper& container) {
  return TWriter(*this, container, declaration).Run();
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::LoadFromRecord(PConstCellTree tree) {
  auto maker = std::make_unique<TObjMaker>(TObjMaker::CreateOn, const_cast<PCellTree>(tree), false);
  TContainerIndexKeeper container(std::move(maker));
  TomDeclarationKeeper keeper;
  return keeper.Read(container);
}

PCellTree TomDeclarationKeeper::SaveToRecord(const TDeclaration& declaration) {
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  TomDeclarationKeeper keeper;
  keeper.Write(declaration, container);
  return container.DetachTree();
}

}  // namespace kr
