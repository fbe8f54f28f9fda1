/*
 * Copies metadata entities into flat records that can be edited and compared apart from the
 * declaration, and writes them back. ReadFrom turns pointers to types, attributes, sockets and
 * resources into ids; WriteTo looks the ids up in the declaration or type it is given, and an id
 * not found there becomes a null link. PropsDiffer compares the shared flags first and then calls
 * the record's own Differs. Functionals travel as a key with parameter texts and are rebuilt by
 * the registry, or as a placeholder when the registry gives none.
 */
#include "metadata/entities/prop_records.h"

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/metadata_services.h"
#include "platform/list.h"

namespace kr {

// --- Functional registry --------------------------------------------------------------------

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  // Empty text means no lines at all, not one empty line. Otherwise each separator starts a new
  // line, so "a\r\n" gives "a" and an empty line.
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find("\r\n", start);
    if (at == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// This and the three lookups below ask whether the id exists before fetching it, so a record
// naming something absent yields null.
TType* TypeByIDOrNil(const TDeclaration& declaration, std::int32_t idt) {
  return declaration.Types->HasIDT(idt) ? declaration.Types->TypeByIDT(idt) : nullptr;
}

TAttr* AttrOfType(const TType* type, std::int32_t ida) {
  return type && type->Attrs->HasIDA(ida) ? type->Attrs->AttrByIDA(ida) : nullptr;
}

TResource* ResourceOfType(const TType& type, std::int32_t idf) {
  return type.Resources->HasIDF(idf) ? type.Resources->ResourceByIDF(idf) : nullptr;
}

TSocket* SocketOfAttr(const TAttr* attr, std::int32_t ids) {
  return attr && attr->Sockets->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
}

// A link names its socket by attribute and socket id. The socket usually lies on the holder's
// own attribute; a route step cast to a subclass puts the next step's socket on the subclass's
// copy of the attribute, where reading the stored declaration binds it too. Socket ids are
// unique within a family, so the first base slot found below the holder is the one named. A link
// already found, or naming no socket, is left as it is.
void FindLinkInFamily(const TType* holder, std::int32_t ida, std::int32_t ids, TAttr*& attr,
                      TSocket*& socket) {
  // Does nothing once the direct lookup has found the socket, so callers can run it after every
  // such lookup.
  if (socket || !holder || ida == 0 || ids == 0) return;
  std::vector<TType*> family;
  holder->CollectFamily(family);
  for (TType* type : family) {
    // The holder is passed over because the caller has already looked at its attribute.
    if (type == holder || type->Deleted || !type->Attrs->HasIDA(ida)) continue;
    TAttr* candidate = type->Attrs->AttrByIDA(ida);
    if (!candidate || !candidate->Sockets->HasIDS(ids) ||
        candidate->Sockets->StateByIDS(ids) != srsBase)
      continue;
    if (TSocket* found = candidate->Sockets->SocketByIDS(ids)) {
      // Both halves are replaced together, so the attribute may end up belonging to a subclass and
      // not to the holder.
      attr = candidate;
      socket = found;
      return;
    }
  }
}

// Gives exactly 0 or 1: for options 0x88, bits 3 and 7 give 1 and bit 4 gives 0. The Differs
// methods compare record bytes with this result directly.
std::uint8_t Bit(std::uint16_t options, int n) { return static_cast<std::uint8_t>((options >> n) & 1); }

// An entry whose subject was not found when the metadata was loaded has no GUID to give.
std::string TargetGUIDOf(const TAccessInfo& info) {
  return info.Subject ? info.SubjectGUID() : std::string();
}

}  // namespace

TFunctionalRegistry::~TFunctionalRegistry() = default;

// May be null when no registry is installed, so callers in this code test the result before using
// it.
const TFunctionalRegistry* FunctionalRegistry() { return MetadataServices().Registry; }

void TFuncPlaceholder::CopyFrom(const TFunctional& source) {
  // Only another placeholder can be copied; a functional of a different class leaves this one
  // unchanged.
  if (const auto* from = dynamic_cast<const TFuncPlaceholder*>(&source)) {
    ListKind = from->ListKind;
    StoredName = from->StoredName;
    ParamText = from->ParamText;
  }
}

std::vector<std::string> TFuncPlaceholder::ParamLines() const { return SplitLines(ParamText); }

void TFuncPlaceholder::SetParamLines(const std::vector<std::string>& lines) {
  ParamText.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The separator goes between lines and not after the last, matching SplitLines: "a", "" and
    // "b" join to "a\r\n\r\nb" and split back into the same three.
    if (i > 0) ParamText += "\r\n";
    ParamText += lines[i];
  }
}

std::string FunctionalKey(const TFunctional* functional) {
  if (!functional) return std::string();
  // The placeholder is asked first because it carries its key itself, whatever the registry knows.
  // The functional's text is the last resort, used when no registry is installed. A null
  // functional has an empty key, which TFuncProps takes to mean "none".
  if (const auto* placeholder = dynamic_cast<const TFuncPlaceholder*>(functional))
    return placeholder->StoredName;
  if (const TFunctionalRegistry* registry = FunctionalRegistry()) return registry->KeyOf(*functional);
  return FunctionalText(functional);
}

std::vector<std::string> FunctionalParams(const TFunctional* functional) {
  std::vector<std::string> params;
  if (!functional) return params;
  if (const auto* placeholder = dynamic_cast<const TFuncPlaceholder*>(functional))
    return placeholder->ParamLines();
  if (const TFunctionalRegistry* registry = FunctionalRegistry()) {
    const int count = registry->ParamCount(*functional);
    // A negative count is treated as zero, since converting it to size_t would ask for an enormous
    // reservation.
    params.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    // The registry numbers parameters from 1, while the returned vector starts at 0.
    for (int i = 1; i <= count; ++i) params.push_back(registry->ParamText(*functional, i));
  }
  return params;
}

// Sets one parameter, counted from 1; a smaller index is ignored. A placeholder has its text
// split, changed and joined again, while other functionals go through the registry and stay
// unchanged when there is none.
void SetFunctionalParam(TFunctional& functional, int index, std::string_view text) {
  if (index < 1) return;
  if (auto* placeholder = dynamic_cast<TFuncPlaceholder*>(&functional)) {
    std::vector<std::string> lines = placeholder->ParamLines();
    if (lines.size() < static_cast<std::size_t>(index)) lines.resize(static_cast<std::size_t>(index));
    lines[static_cast<std::size_t>(index - 1)] = std::string(text);
    placeholder->SetParamLines(lines);
    return;
  }
  if (const TFunctionalRegistry* registry = FunctionalRegistry())
    registry->SetParamText(functional, index, text);
}

std::unique_ptr<TFunctional> CreateRegisteredFunctional(std::string_view key, std::uint8_t listKind) {
  const TFunctionalRegistry* registry = FunctionalRegistry();
  // Null here tells the caller to fall back: MakeFunctional then builds a placeholder with the
  // same key.
  return registry && !key.empty() ? registry->CreateFunctional(key, listKind) : nullptr;
}

// --- Base -----------------------------------------------------------------------------------

void ReadEntityBase(TDeclEntityProps& record, const TDeclEntity& entity) {
  record.Deleted = entity.Deleted ? 1 : 0;
  record.Number = entity.UID;
  record.Hidden = entity.Hidden ? 1 : 0;
}

void WriteEntityBase(const TDeclEntityProps& record, TDeclEntity& entity) {
  entity.Deleted = record.Deleted != 0;
  entity.Hidden = record.Hidden != 0;
  // The number is given only to an entity that has none yet; an entity already numbered keeps its
  // own, whatever the record says.
  if (entity.UID == 0) entity.UID = record.Number;
}

bool PropsDiffer(const TDeclEntityProps& record, const TDeclEntity& entity) {
  // Record flags are bytes and any non-zero value counts as set, so they are normalised before the
  // comparison. The entity's number is not part of this check.
  if ((record.Deleted != 0) != entity.Deleted || (record.Hidden != 0) != entity.Hidden) return true;
  return record.Differs(entity);
}

// --- TFuncProps -----------------------------------------------------------------------------

void TFuncProps::ReadFrom(const TFunctional* functional) {
  FParams.clear();
  Key = FunctionalKey(functional);
  FParams = FunctionalParams(functional);
}

bool TFuncProps::SameAs(const TFunctional* functional) const {
  // With no functional only the key counts; leftover parameter texts do not make a difference.
  if (!functional) return Key.empty();
  // The parameter lists must match in length, order and text.
  return FunctionalKey(functional) == Key && FunctionalParams(functional) == FParams;
}

// Returns the functional this record describes, or null for an empty key. When the key of current
// matches, current itself is updated and returned, so its owner gets back the pointer it already
// holds. Otherwise the result is a new object that the caller must take over.
TFunctional* TFuncProps::MakeFunctional(TFunctional* current, std::uint8_t listKind) const {
  if (Key.empty()) return nullptr;
  TFunctional* result = current;
  std::unique_ptr<TFunctional> made;
  if (!current || FunctionalKey(current) != Key) {
    made = CreateRegisteredFunctional(Key, listKind);
    // A key the registry cannot build still survives: the placeholder stores it with its
    // parameters, so reading the entity later gives the same key and texts.
    if (!made) made = std::make_unique<TFuncPlaceholder>(listKind, Key);
    result = made.get();
  }
  // A placeholder has its whole text replaced at once, so surplus old lines disappear; for other
  // functionals the parameters are set one by one.
  if (auto* placeholder = dynamic_cast<TFuncPlaceholder*>(result)) {
    placeholder->SetParamLines(FParams);
  } else {
    for (int i = 1; i <= ParamCount(); ++i)
      SetFunctionalParam(*result, i, FParams[static_cast<std::size_t>(i - 1)]);
  }
  // Released only after every parameter is set, so an exception on the way frees the new object.
  // When current was reused, made is empty and this does nothing.
  made.release();
  return result;
}

void TFuncProps::AssignFrom(const TFuncProps& other) {
  if (&other == this) return;
  Key = other.Key;
  FParams = other.FParams;
}

const std::string& TFuncProps::ParamAt(int index) const {
  // Reading is strict, 1 to ParamCount, whereas SetParam accepts any index from 1 and extends the
  // list.
  if (index < 1 || index > ParamCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FParams[static_cast<std::size_t>(index - 1)];
}

void TFuncProps::SetParam(int index, std::string_view value) {
  if (index < 1) plat::TList::Error(plat::TList::SListIndexError, index);
  // Setting parameter 4 on a record with two leaves parameter 3 as an empty text.
  if (ParamCount() < index) FParams.resize(static_cast<std::size_t>(index));
  FParams[static_cast<std::size_t>(index - 1)] = std::string(value);
}

// --- TTypeProps -----------------------------------------------------------------------------

TTypeProps::TTypeProps() : Ancestors(std::make_unique<TTypeAddrL>()) {}

// The icon is a raw cell owned by this record, so it has to be freed by hand.
TTypeProps::~TTypeProps() { FreeCellAndNil(Icon); }

void TTypeProps::ReadFrom(const TType& type) {
  ReadEntityBase(*this, type);
  Name = type.Name;
  Kind = type.Kind;
  Exactness = type.Exactness;
  // The type's ancestors are taken into the record's own address list, so the record holds no
  // pointers to those types.
  Ancestors->SetFromTypeList(type.Ancestors.get());
  PriorAnc = type.PriorAnc;
  // A copy is stored because record and type each free their own cell; sharing one would free it
  // twice.
  SetIcon(type.Icon ? CopyCell(type.Icon) : nullptr);
  NameAttr = TDeclEntity::GetID(type.NameAttr);
  FormCreate = TDeclEntity::GetID(type.FormCreate);
  FormModify = TDeclEntity::GetID(type.FormModify);
  FormList = TDeclEntity::GetID(type.FormList);
  FormSelect = TDeclEntity::GetID(type.FormSelect);
  IOMask = type.IOMask;
  Task = type.Task;
  GUID = type.GUID;
  PrimaryAttr = TDeclEntity::GetID(type.PrimaryAttr);
}

// Writes the record onto a type that already has its attributes and resources. The name attribute,
// the primary attribute and the forms are looked up in the type's own lists, so any of them added
// later would not be linked by this call.
void TTypeProps::WriteTo(TDeclaration& declaration, TType& type) const {
  WriteEntityBase(*this, type);
  type.Name = Name;
  type.Kind = Kind;
  type.Exactness = Exactness;
  // Fills the type's existing ancestor list in place, finding the types through the given
  // declaration.
  Ancestors->FillTypeList(declaration, *type.Ancestors);
  type.PriorAnc = PriorAnc;
  type.SetIcon(Icon ? CopyCell(Icon) : nullptr);
  type.NameAttr = AttrOfType(&type, NameAttr);
  type.FormCreate = ResourceOfType(type, FormCreate);
  type.FormModify = ResourceOfType(type, FormModify);
  type.FormList = ResourceOfType(type, FormList);
  type.FormSelect = ResourceOfType(type, FormSelect);
  type.IOMask = IOMask;
  type.Task = Task;
  type.GUID = GUID;
  type.PrimaryAttr = AttrOfType(&type, PrimaryAttr);
}

bool TTypeProps::Differs(const TDeclEntity& entity) const {
  // The reference cast throws std::bad_cast when the entity is not a type, so a record must be
  // compared with its own kind of entity.
  const auto& type = dynamic_cast<const TType&>(entity);
  return Name != type.Name || Kind != type.Kind || !Ancestors->SameAsTypeList(type.Ancestors.get()) ||
         Exactness != type.Exactness || !SameCell(Icon, type.Icon) ||
         NameAttr != TDeclEntity::GetID(type.NameAttr) ||
         PrimaryAttr != TDeclEntity::GetID(type.PrimaryAttr) ||
         FormCreate != TDeclEntity::GetID(type.FormCreate) ||
         FormModify != TDeclEntity::GetID(type.FormModify) || FormList != TDeclEntity::GetID(type.FormList) ||
         FormSelect != TDeclEntity::GetID(type.FormSelect) || IOMask != type.IOMask || Task != type.Task ||
         GUID != type.GUID || PriorAnc != type.PriorAnc;
}

void TTypeProps::Init(std::string_view name, std::uint8_t kind, const TType* ancestor, std::int16_t exactness,
                      std::int32_t priorAnc) {
  Name = name;
  Kind = kind;
  Exactness = exactness;
  PriorAnc = priorAnc;
  // The ancestor is added to the list and does not replace what is there, which suits a newly
  // built record.
  Ancestors->AddType(ancestor);
}

void TTypeProps::SetIcon(PCell cell) {
  // The record takes ownership of the cell. Passing the one it already holds must return early, or
  // it would be freed and then kept as a dangling pointer.
  if (cell == Icon) return;
  FreeCellAndNil(Icon);
  Icon = cell;
}

// --- TAttrProps -----------------------------------------------------------------------------

TAttrProps::TAttrProps()
    : CalcFunc(std::make_unique<TFuncProps>()),
      LimitFunc(std::make_unique<TFuncProps>()),
      InitFunc(std::make_unique<TFuncProps>()),
      AType(std::make_unique<TTypeAddr>()),
      Legal(std::make_unique<TTypeAddrL>()),
      Taboo(std::make_unique<TTypeAddrL>()) {}

TAttrProps::~TAttrProps() = default;

void TAttrProps::ReadFrom(const TAttr& attr) {
  ReadEntityBase(*this, attr);
  Name = attr.Name;
  Physic = attr.Physic;
  AType = TTypeAddr::CreateForIDT(TDeclEntity::GetID(attr.AType));
  Exactness = attr.Exactness;
  // The flags packed in the attribute's options word are spread into one byte each; WriteTo sets
  // the same bits back one at a time and does not touch the others.
  Dynamic = Bit(attr.Options, aoIsDynamic);
  AutoFill = Bit(attr.Options, aoIsAutoFill);
  LateFill = Bit(attr.Options, aoIsLateFill);
  Option7 = Bit(attr.Options, aoMountPoint);
  InitFunc->ReadFrom(attr.InitFunc.get());
  CalcFunc->ReadFrom(attr.CalcFunc.get());
  LimitFunc->ReadFrom(attr.LimitFunc.get());
  ElementCount = attr.ElementCount;
  ElementNames = attr.ElementNames.Text();
  // An attribute without a key type leaves a null address here, while AType always gets an address
  // object. WriteTo therefore tests KeyType before reading its id.
  KeyType = attr.KeyType ? TTypeAddr::CreateForIDT(attr.KeyType->IDT) : nullptr;
  KeyComplex = attr.KeyComplex;
  KeyEtn = attr.KeyEtn;
  KeyUnique = Bit(attr.Options, aoKeyUnique);
  X1 = attr.X1;
  Legal->SetFromTypeList(&attr.VTL_LEGAL);
  Taboo->SetFromTypeList(&attr.VTL_TABOO);
  DelTrigger = attr.DelTrigger;
  RstrDelTrgr = attr.RstrDelTrgr;
  RstrLackTrgr = attr.RstrLackTrgr;
  IOMask = attr.IOMask;
  Store = attr.Store;
  EVisibility = attr.EVisibility;
  ObjHEntry = Bit(attr.Options, aoIsObjHEntry);
  GUID = attr.GUID;
}

void TAttrProps::WriteTo(TDeclaration& declaration, TAttr& attr) const {
  WriteEntityBase(*this, attr);
  attr.Name = Name;
  attr.Physic = Physic;
  // The id is resolved in the declaration being written to, which need not be the one the record
  // was read from.
  attr.AType = TypeByIDOrNil(declaration, TTypeAddr::GetIDT(AType.get()));
  attr.Exactness = Exactness;
  attr.SetOption(aoIsDynamic, Dynamic != 0);
  attr.SetOption(aoIsAutoFill, AutoFill != 0);
  attr.SetOption(aoIsLateFill, LateFill != 0);
  attr.SetOption(aoMountPoint, Option7 != 0);
  attr.ElementCount = ElementCount;
  attr.ElementNames.SetText(ElementNames);
  attr.KeyType = KeyType ? TypeByIDOrNil(declaration, KeyType->IDT) : nullptr;
  attr.KeyComplex = KeyComplex;
  attr.KeyEtn = KeyEtn;
  attr.SetOption(aoKeyUnique, KeyUnique != 0);
  attr.X1 = X1;
  // Each setter may receive the functional the attribute already holds, since MakeFunctional
  // reuses it when the key has not changed. The setter must accept that pointer without freeing
  // it.
  attr.SetInitFunc(InitFunc->MakeFunctional(attr.InitFunc.get(), flkIncoming));
  attr.SetCalcFunc(CalcFunc->MakeFunctional(attr.CalcFunc.get(), flkIncoming));
  attr.SetLimitFunc(LimitFunc->MakeFunctional(attr.LimitFunc.get(), flkIncoming));
  Legal->FillTypeList(declaration, attr.VTL_LEGAL);
  Taboo->FillTypeList(declaration, attr.VTL_TABOO);
  attr.DelTrigger = DelTrigger;
  attr.RstrDelTrgr = RstrDelTrgr;
  attr.RstrLackTrgr = RstrLackTrgr;
  attr.IOMask = IOMask;
  attr.Store = Store;
  attr.EVisibility = EVisibility;
  attr.SetOption(aoIsObjHEntry, ObjHEntry != 0);
  attr.SetGUID(GUID);
}

bool TAttrProps::Differs(const TDeclEntity& entity) const {
  const auto& attr = dynamic_cast<const TAttr&>(entity);
  // Flag bytes are compared with the 0 or 1 that Bit returns, so they should hold exactly those
  // values; a 2 would be written as set but would still compare as different. Types are compared
  // by id and functionals by key and parameters.
  return Name != attr.Name || Physic != attr.Physic ||
         TTypeAddr::GetIDT(AType.get()) != TDeclEntity::GetID(attr.AType) || Exactness != attr.Exactness ||
         Dynamic != Bit(attr.Options, aoIsDynamic) || AutoFill != Bit(attr.Options, aoIsAutoFill) ||
         LateFill != Bit(attr.Options, aoIsLateFill) || Option7 != Bit(attr.Options, aoMountPoint) ||
         !InitFunc->SameAs(attr.InitFunc.get()) || !CalcFunc->SameAs(attr.CalcFunc.get()) ||
         !LimitFunc->SameAs(attr.LimitFunc.get()) || ElementCount != attr.ElementCount ||
         ElementNames != attr.ElementNames.Text() ||
         TTypeAddr::GetIDT(KeyType.get()) != TDeclEntity::GetID(attr.KeyType) ||
         KeyComplex != attr.KeyComplex || KeyEtn != attr.KeyEtn ||
         KeyUnique != Bit(attr.Options, aoKeyUnique) || X1 != attr.X1 ||
         !Legal->SameAsTypeList(&attr.VTL_LEGAL) || !Taboo->SameAsTypeList(&attr.VTL_TABOO) ||
         DelTrigger != attr.DelTrigger || RstrDelTrgr != attr.RstrDelTrgr ||
         RstrLackTrgr != attr.RstrLackTrgr || IOMask != attr.IOMask || Store != attr.Store ||
         EVisibility != attr.EVisibility || ObjHEntry != Bit(attr.Options, aoIsObjHEntry) ||
         GUID != attr.GUID;
}

void TAttrProps::Init(std::string_view name, std::uint8_t physic, const TType* declaredType,
                      std::int16_t exactness) {
  // Sets just these four fields; the rest keep the values the record had.
  Name = name;
  Physic = physic;
  AType = TTypeAddr::CreateForIDT(TDeclEntity::GetID(declaredType));
  Exactness = exactness;
}

// Maps a kind to its functional: 1 initial, 2 calculating, 3 limiting. Other kinds give null, so
// callers either check the range first or test the result.
TFuncProps* TAttrProps::Binding(std::uint8_t kind) const {
  switch (kind) {
    case 1:
      return InitFunc.get();
    case 2:
      return CalcFunc.get();
    case 3:
      return LimitFunc.get();
    default:
      return nullptr;
  }
}

void TAttrProps::SetFunc(std::uint8_t kind, std::string_view key) {
  // Kind 0 means no functional and is ignored. The range check that follows leaves 1 to 3, for
  // which Binding is not null.
  if (kind == 0) return;
  if (kind > 3) RaiseCaseOutOfRangeProc("AKind");
  // Changes the key alone; parameter texts already in the binding stay.
  Binding(kind)->Key = std::string(key);
}

std::string TAttrProps::FuncDeclKey(std::uint8_t kind) const {
  // Accepts one kind more than SetFunc: 4 has no binding here and gives an empty key, as 0 does,
  // while 5 and above raise.
  if (kind > 4) RaiseCaseOutOfRangeProc("AKind");
  const TFuncProps* binding = Binding(kind);
  return binding ? binding->Key : std::string();
}

// --- TSocketProps ---------------------------------------------------------------------------

TSocketProps::TSocketProps()
    : MainFunc(std::make_unique<TFuncProps>()), SourceFunc(std::make_unique<TFuncProps>()) {}

TSocketProps::~TSocketProps() = default;

void TSocketProps::ReadFrom(const TSocket& socket) {
  ReadEntityBase(*this, socket);
  Kind = socket.Kind;
  Element = socket.Element;
  Option0 = Bit(socket.Options, 0);
  Option1 = Bit(socket.Options, 1);
  // The four links are stored as pairs of attribute id and socket id, indexed by direction: 0 Get,
  // 1 Set, 2 the Get context, 3 the Set context.
  for (int direction = 0; direction <= 3; ++direction) {
    DirAttr[direction] = TDeclEntity::GetID(socket.AttrByDirection(direction));
    DirSocket[direction] = TDeclEntity::GetID(socket.SocketByDirection(direction));
  }
  Option3 = Bit(socket.Options, 3);
  Option4 = Bit(socket.Options, 4);
  Vector = socket.Vector;
  Option2 = Bit(socket.Options, 2);
  FuncKind = socket.FuncKind;
  ParamNo = socket.ParamNo;
  Option5 = Bit(socket.Options, 5);
  MainFunc->ReadFrom(socket.OutFunc.get());
  SourceFunc->ReadFrom(socket.SrcFunc.get());
  Marker = socket.ModeByte;
  TypeID = TDeclEntity::GetID(socket.ValueType);
  Option7 = Bit(socket.Options, 7);
}

// Writes the record onto a socket of attribute ida in the given type. The hard part is turning
// each id pair back into pointers: the socket kind decides which type holds the linked attribute,
// fetch finds the attribute there, and the socket is then taken from it. Attributes and sockets
// that the links name must therefore exist before this runs.
void TSocketProps::WriteTo(TDeclaration& declaration, TType& type, std::int32_t ida, TSocket& socket,
                           const TMakeAttrOwn& makeOwn) const {
  // Checked before the first assignment, so an unknown kind leaves the socket untouched.
  if (Kind > skConstant) RaiseCaseOutOfRangeProc("AKind");
  // Fetches attribute IDA in the type it is found in, as that type's own copy when asked.
  auto fetch = [&](TType* holder, std::int32_t attrID) -> TAttr* {
    // A null holder, a zero id or an attribute the holder lacks all end as a null link and raise
    // nothing.
    if (!holder || attrID == 0 || !holder->Attrs->HasIDA(attrID)) return nullptr;
    if (makeOwn) return makeOwn(*holder, attrID);
    return holder->Attrs->AttrByIDA(attrID);
  };
  TType* recordType = TypeByIDOrNil(declaration, TypeID);

  WriteEntityBase(*this, socket);
  TAttr* owner = AttrOfType(&type, ida);
  // The declared type of the attribute that carries the socket; it serves as the holder for
  // transport kinds when the record names no type of its own.
  TType* declared = owner ? owner->AType : nullptr;
  socket.Kind = Kind;
  socket.Element = Element;
  socket.SetOption(0, Option0 != 0);
  socket.SetOption(1, Option1 != 0);

  // Direction 0 (Get).
  TType* holder = nullptr;
  // A parameter or constant socket has no Get link, so its holder stays null and both lookups
  // below yield nothing. A skTrpGet link crosses into the referenced type, the record's type being
  // preferred to the declared one. The other kinds link within the socket's own type.
  switch (Kind) {
    case skParam:
    case skConstant:
      break;
    case skTrpGet:
      holder = recordType ? recordType : declared;
      break;
    default:
      holder = &type;
      break;
  }
  socket.GetA = fetch(holder, DirAttr[0]);
  socket.GetS = SocketOfAttr(socket.GetA, DirSocket[0]);
  // Runs second because the holder's own attribute is the usual place; subclasses are searched
  // only if the socket was not found there.
  FindLinkInFamily(holder, DirAttr[0], DirSocket[0], socket.GetA, socket.GetS);

  // Direction 1 (Set).
  holder = nullptr;
  // Mirrors the Get case: skTrpSet is the kind that crosses into the referenced type here, while
  // skTrpGet stays in its own. Kinds not listed have no Set link, and any earlier one is cleared
  // because the holder is null.
  switch (Kind) {
    case skMain:
    case skParam:
    case skTrpGet:
      holder = &type;
      break;
    case skTrpSet:
      holder = recordType ? recordType : declared;
      break;
    default:
      break;
  }
  socket.SetA = fetch(holder, DirAttr[1]);
  socket.SetS = SocketOfAttr(socket.SetA, DirSocket[1]);
  FindLinkInFamily(holder, DirAttr[1], DirSocket[1], socket.SetA, socket.SetS);

  // Directions 2 and 3 (the context chains).
  socket.GetCtxA = fetch(&type, DirAttr[2]);
  // Context links are sought only on the socket's own type, without the search through subclasses
  // used for directions 0 and 1.
  socket.GetCtxS = SocketOfAttr(socket.GetCtxA, DirSocket[2]);
  socket.SetCtxA = fetch(&type, DirAttr[3]);
  socket.SetCtxS = SocketOfAttr(socket.SetCtxA, DirSocket[3]);

  socket.SetOption(3, Option3 != 0);
  socket.SetOption(4, Option4 != 0);
  socket.Vector = Vector;
  socket.SetOption(2, Option2 != 0);
  socket.FuncKind = FuncKind;
  socket.ParamNo = ParamNo;
  socket.SetOption(5, Option5 != 0);
  socket.SetOutFunc(MainFunc->MakeFunctional(socket.OutFunc.get(), flkOutgoing));
  socket.SetSrcFunc(SourceFunc->MakeFunctional(socket.SrcFunc.get(), flkSource));
  socket.ModeByte = Marker;
  // Null when the record's type id is zero or unknown to this declaration, even if the socket had
  // a type before.
  socket.ValueType = recordType;
  socket.SetOption(7, Option7 != 0);
}

bool TSocketProps::Differs(const TDeclEntity& entity) const {
  const auto& socket = dynamic_cast<const TSocket&>(entity);
  if (Kind != socket.Kind || Element != socket.Element) return true;
  // Position n holds the byte for option bit n. Bit 6 is not carried by the record, so its slot is
  // a filler and the loop leaves 6 out; WriteTo does not change that bit either.
  const std::uint8_t options[] = {Option0, Option1, Option2, Option3, Option4, Option5, 0, Option7};
  for (int n : {0, 1, 2, 3, 4, 5, 7})
    if (options[n] != Bit(socket.Options, n)) return true;
  // Attribute and socket ids are both compared, so a link moved to another socket of the same
  // attribute counts as a difference.
  for (int direction = 0; direction <= 3; ++direction)
    if (DirAttr[direction] != TDeclEntity::GetID(socket.AttrByDirection(direction)) ||
        DirSocket[direction] != TDeclEntity::GetID(socket.SocketByDirection(direction)))
      return true;
  return Vector != socket.Vector || FuncKind != socket.FuncKind || ParamNo != socket.ParamNo ||
         !MainFunc->SameAs(socket.OutFunc.get()) || Marker != socket.ModeByte ||
         TypeID != TDeclEntity::GetID(socket.ValueType);
}

void TSocketProps::Init(std::uint8_t kind, std::int32_t element, std::uint8_t option0, std::uint8_t vector,
                        std::uint8_t funcKind, std::int32_t paramNo, const TFunctional* mainFunc,
                        const TType* type, std::uint8_t option2, std::uint8_t option3, std::uint8_t option4) {
  Kind = kind;
  Element = element;
  Option0 = option0;
  Vector = vector;
  FuncKind = funcKind;
  ParamNo = paramNo;
  // Takes the functional's key without its parameters.
  MainFunc->Key = FunctionalKey(mainFunc);
  // The links, the source functional and options 1, 5 and 7 are not set here and keep what the
  // record had.
  TypeID = TDeclEntity::GetID(type);
  Option2 = option2;
  Option3 = option3;
  Option4 = option4;
}

// --- TResourceProps -------------------------------------------------------------------------

bool TResourceProps::Differs(const TDeclEntity& entity) const {
  const auto& resource = dynamic_cast<const TResource&>(entity);
  return Name != resource.Name || Code1 != resource.Setting1 || Code2 != resource.Setting2 ||
         Number != resource.Setting3;
}

// --- TRoleProps -----------------------------------------------------------------------------

bool SameAccessRec(const TRoleAccessRec& a, const TRoleAccessRec& b) {
  // All four fields have to match, the entry's number included.
  return a.AccessCode == b.AccessCode && a.AccessFlag == b.AccessFlag && a.TargetGUID == b.TargetGUID &&
         a.Number == b.Number;
}

TRoleProps::TRoleProps() : AccessList(std::make_unique<TRoleAccessList>()) {}

TRoleProps::~TRoleProps() = default;

void TRoleProps::ReadFrom(const TRoleEntity& role) {
  ReadEntityBase(*this, role);
  Name = role.Name;
  GUID = role.GUID;
  // Emptied first so that a record can be read into again without piling up entries.
  AccessList->clear();
  for (int i = 1; i <= role.AccessCount(); ++i) {
    const TAccessInfo* info = role.AccessAt(i);
    // Flag is normalised to 0 or 1 and the subject reduced to its GUID, so the entry no longer
    // points into the declaration.
    AccessList->push_back(
        std::make_unique<TRoleAccessRec>(info->Kind, info->Flag ? 1 : 0, TargetGUIDOf(*info), info->Value));
  }
}

void TRoleProps::WriteTo(TDeclaration& declaration, TRoleEntity& role) const {
  WriteEntityBase(*this, role);
  role.Name = Name;
  role.GUID = GUID;
  // The role's entries are dropped and rebuilt from the record in list order, not merged with what
  // was there.
  role.ClearAccess();
  for (const auto& rec : *AccessList) {
    auto info = std::make_unique<TAccessInfo>(rec->AccessFlag != 0, declaration.EntityByGUID(rec->TargetGUID),
                                              rec->AccessCode);
    // The number travels with the entry, so a record read from a role and written back leaves
    // the role as it was.
    info->Value = rec->Number;
    role.AddAccess(std::move(info));
  }
}

bool TRoleProps::Differs(const TDeclEntity& entity) const {
  const auto& role = dynamic_cast<const TRoleEntity&>(entity);
  if (Name != role.Name || GUID != role.GUID) return true;
  // Equal lengths are established first, which makes the index i - 1 below valid for every entry.
  if (static_cast<int>(AccessList->size()) != role.AccessCount()) return true;
  for (int i = 1; i <= role.AccessCount(); ++i) {
    const TAccessInfo* info = role.AccessAt(i);
    // The entry is converted the same way as in ReadFrom, so both sides have the same form.
    // Entries are matched by position: the same rights in another order count as a difference.
    const TRoleAccessRec other(info->Kind, info->Flag ? 1 : 0, TargetGUIDOf(*info), info->Value);
    if (!SameAccessRec(*(*AccessList)[static_cast<std::size_t>(i - 1)], other)) return true;
  }
  return false;
}

void TRoleProps::SetAccessList(std::unique_ptr<TRoleAccessList> list) {
  // Null becomes an empty list because the other methods use AccessList without testing it.
  AccessList = list ? std::move(list) : std::make_unique<TRoleAccessList>();
}

}  // namespace kr
