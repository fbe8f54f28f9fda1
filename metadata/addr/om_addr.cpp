/*
 * Defines address values that point at types, attributes, sockets, forms, variables and data
 * objects, with their binary images, comparison, copying and text forms, and a maker that keeps
 * decoded addresses beside the cells that store them. Serialisation is layered: a derived class
 * first lets its base write, read, copy or measure its part, then adds its own fields, so the
 * three binary methods of a class must agree on order and width. Reading enters through
 * ReadBinary, which fills a new object of the same class and copies it over. Display names and the
 * class of data addresses come from MetadataServices, and the code has a fallback when either is
 * not installed. The maker's cache is keyed by route and field number and is dropped entry by
 * entry or whole when cells change.
 */
#include "metadata/addr/om_addr.h"

#include <mutex>

#include "foundation/base/byte_coding.h"
#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/meta_path.h"
#include "metadata/model/metadata_services.h"
#include "platform/format.h"
#include "platform/list.h"

namespace kr {

namespace {

// ReadBinary raises this for leftover bytes too, so an image that is too long and one that is too
// short give the same message.
constexpr const char* kSizeMismatch = "Несовпадение размера данных";
constexpr const char* kNil = "[nil]";

// Every short read of a binary image raises the one message.
constexpr TByteFault kMismatch = ByteFaultMessage(kSizeMismatch);

// --- Helpers -----------------------------------------------------------------------------------

[[noreturn]] void RaiseIndex(int index) { plat::TList::Error(plat::TList::SListIndexError, index); }

// A metadata path with the attribute id of each step; nil for no steps.
std::unique_ptr<TMetaPath> MetaPathOf(const std::vector<TOMPathStep>& steps) {
  // An address with no steps gets a null path, not an empty path object. Element numbers are not
  // carried over, because a metadata path names attributes and not array elements.
  if (steps.empty()) return nullptr;
  auto path = std::make_unique<TMetaPath>();
  for (const TOMPathStep& step : steps) path->AddStep(step.IDA, 0);
  return path;
}

// The text of an object address from its raw value: "IDO path" or "IDO path [IDE]", the path
// as "IDA[.IDE]" steps joined by "/".
std::string ObjectAddressText(const std::vector<std::uint8_t>& raw) {
  // The value must hold at least 8 bytes: a 32-bit object id and a 32-bit element id, followed by
  // 8-byte steps. For example, 24 bytes with object 17, element 0, step 5 and step 7 with element
  // 2 give "17 5/7.2"; with element 3 in the header they give "17 5/7.2 [3]".
  std::string path;
  // Steps start after the 8-byte header, and a tail shorter than a full step is left out.
  for (std::size_t offset = 8; offset + 8 <= raw.size(); offset += 8) {
    if (!path.empty()) path += '/';
    // A step's attribute id is read as 16 bits from its start and its element id as 32 bits from
    // offset 4; the two bytes between them are not shown.
    const unsigned ida = LoadLE16(&raw[offset]);
    path += std::to_string(ida);
    const std::uint32_t ide = LoadLE32(&raw[offset + 4]);
    if (ide != 0) path += "." + std::to_string(ide);
  }
  const std::uint32_t ido = LoadLE32(&raw[0]);
  const auto ide = static_cast<std::int32_t>(LoadLE32(&raw[4]));
  if (ide == 0) return plat::Format("%u %s", {ido, path});
  return plat::Format("%u %s [%d]", {ido, path, ide});
}

}  // namespace

// --- TOMAddr -----------------------------------------------------------------------------------

bool TOMAddr::IsValid(const TOMAddr* address) {
  // Accepts null and answers false for it. An address that is still text is not valid whatever its
  // other fields hold; otherwise the class decides through IsKindValid.
  return address && !address->IsText && address->IsKindValid();
}

// Four bytes for the length prefix, then the text without a terminator.
std::size_t TOMAddr::DataSize() const { return 4 + Text.size(); }

// IsText is not written; ReadFields derives it again from the length.
void TOMAddr::WriteBinary(std::uint8_t*& place) const {
  PutLE<std::uint32_t>(place, static_cast<std::uint32_t>(Text.size()));
  WriteValueBytes(place, Text.data(), Text.size());
}

void TOMAddr::ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) {
  // The new object has the dynamic class of this one, so the virtual ReadFields takes the complete
  // record. If reading raises, this object keeps its old value, though place may already have
  // moved.
  std::unique_ptr<TOMAddr> read = ClassType().CreateAs<TOMAddr>();
  read->ReadFields(place, end);
  // The image must be used up exactly; bytes after the last field mean it belongs to another class
  // or layout.
  if (place != end) RaiseError(kSizeMismatch);
  CopyFrom(*read);
}

void TOMAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  const auto length = TakeLE<std::uint32_t>(place, end, kMismatch);
  Text.assign(reinterpret_cast<const char*>(TakeBytes(place, end, length, kMismatch)), length);
  // A non-empty text is what marks the address as textual, so an address written with IsText set
  // but an empty Text reads back with IsText false.
  IsText = length > 0;
}

void TOMAddr::CopyFrom(const TCustomValue& source) {
  const auto* address = dynamic_cast<const TOMAddr*>(&source);
  // This base check is what rejects a source that is no address. The overrides call it first and
  // then take their own fields just when the source has them, so copying from a less derived
  // address leaves the extra fields unchanged.
  if (!address) RaiseInvalidCast();
  IsText = address->IsText;
  Text = address->Text;
}

// --- TOMPathAddr -------------------------------------------------------------------------------

TOMPathStep& TOMPathAddr::PathItem(int n) {
  // Steps are numbered from 1, so with three steps the valid numbers are 1 to 3, and 0 or 4 raises
  // the list index error.
  if (n < 1 || n > PathCount()) RaiseIndex(n);
  return FPath[static_cast<std::size_t>(n - 1)];
}

const TOMPathStep& TOMPathAddr::PathItem(int n) const {
  if (n < 1 || n > PathCount()) RaiseIndex(n);
  return FPath[static_cast<std::size_t>(n - 1)];
}

void TOMPathAddr::AddStep(std::int32_t ida, std::int32_t elem) {
  // The binary image stores the count in one byte, so a longer path could not be written. The
  // check comes before the push, leaving the path unchanged on failure.
  if (PathCount() >= kMaxPathSteps) RaiseError("Путь адреса не может быть длиннее 255 шагов");
  FPath.push_back({ida, elem});
}

void TOMPathAddr::SetPathCount(int count) {
  if (count < 0) plat::TList::Error(plat::TList::SListCountError, count);
  if (count > kMaxPathSteps) RaiseError("Путь адреса не может быть длиннее 255 шагов");
  // Shrinking drops steps from the end; growing appends value-initialised steps for the caller to
  // fill through PathItem.
  FPath.resize(static_cast<std::size_t>(count));
}

bool TOMPathAddr::IsEqualTo(const TCustomValue& other) const {
  // Compares the steps in order, both attribute and element; the text part is not looked at here.
  const auto* address = dynamic_cast<const TOMPathAddr*>(&other);
  return address && FPath == address->FPath;
}

// One byte for the step count and two 32-bit numbers per step. With no text and two steps that is
// 4 + 1 + 16 = 21 bytes.
std::size_t TOMPathAddr::DataSize() const { return TOMAddr::DataSize() + 1 + 8 * FPath.size(); }

void TOMPathAddr::WriteBinary(std::uint8_t*& place) const {
  TOMAddr::WriteBinary(place);
  const auto count = static_cast<std::uint8_t>(FPath.size());  // AddStep keeps it below 256
  PutLE<std::uint8_t>(place, count);
  for (const TOMPathStep& step : FPath) {
    PutLE<std::int32_t>(place, step.IDA);
    PutLE<std::int32_t>(place, step.Elem);
  }
}

void TOMPathAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAddr::ReadFields(place, end);
  const auto count = TakeLE<std::uint8_t>(place, end, kMismatch);
  // Checks that all the steps are present before the path is resized: a count of 3 needs 24 more
  // bytes. The count comes from one byte, so it cannot exceed the limit that AddStep keeps.
  TByteReader::Between(place, end, kMismatch).Need(8u * count);
  FPath.resize(count);
  for (TOMPathStep& step : FPath) {
    step.IDA = TakeLE<std::int32_t>(place, end, kMismatch);
    step.Elem = TakeLE<std::int32_t>(place, end, kMismatch);
  }
}

void TOMPathAddr::CopyFrom(const TCustomValue& source) {
  TOMAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMPathAddr*>(&source)) FPath = address->FPath;
}

// The result carries its own leading comma, so callers can put it straight after the IDT; an empty
// path adds nothing. Steps 5 and 7 with element 2 give ", [A=5, A=7:2]".
std::string TOMPathAddr::PathText() const {
  if (FPath.empty()) return {};
  std::string steps;
  for (const TOMPathStep& step : FPath) {
    if (!steps.empty()) steps += ", ";
    steps += plat::Format("A=%d", {step.IDA});
    if (step.Elem != 0) steps += plat::Format(":%d", {step.Elem});
  }
  return plat::Format(", [%s]", {steps});
}

// --- TOMTypeAddr -------------------------------------------------------------------------------

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::CreateFromMetaAddr(const TTypeAddr& address) {
  auto result = std::make_unique<TOMTypeAddr>();
  result->AssignTypePart(address);
  return result;
}

// Replaces the type and the path but leaves the text part alone. The attribute and socket
// factories use it for the part they share with a type address.
void TOMTypeAddr::AssignTypePart(const TTypeAddr& address) {
  IDT = address.IDT;
  SetPathCount(0);
  const TMetaPath* path = address.Path.get();
  for (int i = 1; i <= TMetaPath::Count(path); ++i) {
    const TMetaPathElem& element = *path->Item(i);
    if (element.IsTypeJump()) {
      // A jump leaves everything before it behind: the walk goes on from the jump's type.
      IDT = element.IDT;
      // For a path of attribute 5, a jump to type 40 and attribute 7, the result is IDT 40 with
      // the single step 7.
      SetPathCount(0);
    } else {
      AddStep(element.IDA, 0);
    }
  }
}

// Builds a separate metadata address. The element numbers of the steps are lost on the way, so
// converting there and back gives them as 0.
std::unique_ptr<TTypeAddr> TOMTypeAddr::ToTypeAddr() const {
  std::unique_ptr<TTypeAddr> result = TTypeAddr::CreateForIDT(IDT);
  result->SetPath(MetaPathOf(Path()));
  return result;
}

std::string TOMTypeAddr::ToText() const {
  // A textual address has no ids worth printing, so asking for its structured form is an error.
  if (IsText) RaiseError("TA.IsText !");
  return plat::Format("TypeAddr: IDT=%d%s (%s)", {IDT, PathText(), DisplayText()});
}

std::string TOMTypeAddr::DisplayText() const {
  std::string text;
  TOMAddrDisplay* display = OMAddrDisplay();
  // Both a missing display and one that cannot name the type give "[nil]", so this never depends
  // on the display being installed.
  return display && display->TypeInfoText(*this, text) ? text : std::string(kNil);
}

bool TOMTypeAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMTypeAddr*>(&other);
  return address && TOMPathAddr::IsEqualTo(other) && IDT == address->IDT;
}

// The added 4 bytes are the IDT, stored after the path and not before it.
std::size_t TOMTypeAddr::DataSize() const { return TOMPathAddr::DataSize() + 4; }

void TOMTypeAddr::WriteBinary(std::uint8_t*& place) const {
  TOMPathAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, IDT);
}

void TOMTypeAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMPathAddr::ReadFields(place, end);
  IDT = TakeLE<std::int32_t>(place, end, kMismatch);
}

void TOMTypeAddr::CopyFrom(const TCustomValue& source) {
  TOMPathAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMTypeAddr*>(&source)) IDT = address->IDT;
}

// --- TOMAttrAddr -------------------------------------------------------------------------------

std::unique_ptr<TOMAttrAddr> TOMAttrAddr::CreateFromMetaAddr(const TAttrAddr& address) {
  auto result = std::make_unique<TOMAttrAddr>();
  result->AssignTypePart(address);
  result->IDA = address.IDA;
  return result;
}

// Presents the address as one continuous route: first the path steps, then the address's own
// attribute. With two path steps, number 3 gives IDA and Elem. The last step is built on the spot,
// which is why the result is a value and not a reference.
TOMPathStep TOMAttrAddr::StepAt(int n) const {
  if (n < 1 || n > StepCount()) RaiseIndex(n);
  return n <= PathCount() ? PathItem(n) : TOMPathStep{IDA, Elem};
}

// Elem has no place in the metadata address and is dropped, as are the element numbers of the
// path.
std::unique_ptr<TAttrAddr> TOMAttrAddr::ToAttrAddr() const {
  auto result = std::make_unique<TAttrAddr>(IDT, IDA);
  result->SetPath(MetaPathOf(Path()));
  return result;
}

std::string TOMAttrAddr::ToText() const {
  if (IsText) RaiseError("AA.IsText !");
  return plat::Format("AttrAddr: IDT=%d%s, IDA=%d, Elem=%d (%s)",
                      {IDT, PathText(), IDA, Elem, DisplayText()});
}

std::string TOMAttrAddr::DisplayText() const {
  std::string text;
  TOMAddrDisplay* display = OMAddrDisplay();
  return display && display->AttrInfoText(*this, text) ? text : std::string(kNil);
}

bool TOMAttrAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMAttrAddr*>(&other);
  return address && TOMTypeAddr::IsEqualTo(other) && IDA == address->IDA && Elem == address->Elem;
}

// IDA and Elem take 4 bytes each, so an address with no text and two path steps comes to 21 + 4 +
// 8 = 33 bytes.
std::size_t TOMAttrAddr::DataSize() const { return TOMTypeAddr::DataSize() + 8; }

void TOMAttrAddr::WriteBinary(std::uint8_t*& place) const {
  TOMTypeAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, IDA);
  PutLE<std::int32_t>(place, Elem);
}

void TOMAttrAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMTypeAddr::ReadFields(place, end);
  IDA = TakeLE<std::int32_t>(place, end, kMismatch);
  Elem = TakeLE<std::int32_t>(place, end, kMismatch);
}

// A plain type address as source changes the type and path here but leaves IDA and Elem as they
// were.
void TOMAttrAddr::CopyFrom(const TCustomValue& source) {
  TOMTypeAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMAttrAddr*>(&source)) {
    IDA = address->IDA;
    Elem = address->Elem;
  }
}

// --- TOMSocketAddr -----------------------------------------------------------------------------

std::unique_ptr<TOMSocketAddr> TOMSocketAddr::CreateFromMetaAddr(const TSocketAddr& address) {
  auto result = std::make_unique<TOMSocketAddr>();
  result->AssignTypePart(address);
  result->IDA = address.IDA;
  result->IDS = address.IDS;
  return result;
}

// IDS survives the conversion, while Elem does not.
std::unique_ptr<TSocketAddr> TOMSocketAddr::ToSocketAddr() const {
  auto result = std::make_unique<TSocketAddr>(IDT, IDA, IDS);
  result->SetPath(MetaPathOf(Path()));
  return result;
}

std::string TOMSocketAddr::ToText() const {
  if (IsText) RaiseError("AA.IsText !");
  return plat::Format("SocketAddr: IDT=%d%s, IDA=%d, Elem=%d, IDS=%d (%s)",
                      {IDT, PathText(), IDA, Elem, IDS, DisplayText()});
}

bool TOMSocketAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMSocketAddr*>(&other);
  return address && TOMAttrAddr::IsEqualTo(other) && IDS == address->IDS;
}

// The socket id adds 4 bytes after the attribute part, for example 33 + 4 = 37.
std::size_t TOMSocketAddr::DataSize() const { return TOMAttrAddr::DataSize() + 4; }

void TOMSocketAddr::WriteBinary(std::uint8_t*& place) const {
  TOMAttrAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, IDS);
}

void TOMSocketAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAttrAddr::ReadFields(place, end);
  IDS = TakeLE<std::int32_t>(place, end, kMismatch);
}

void TOMSocketAddr::CopyFrom(const TCustomValue& source) {
  TOMAttrAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMSocketAddr*>(&source)) IDS = address->IDS;
}

// --- TOMFormAddrOld ----------------------------------------------------------------------------

std::string TOMFormAddrOld::ToText() const { return plat::Format("Formddr: IDT=%d, Index=%d", {IDT, Index}); }

bool TOMFormAddrOld::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMFormAddrOld*>(&other);
  return address && IDT == address->IDT && Index == address->Index;
}

// IDT and Index, 4 bytes each, follow the common text part.
std::size_t TOMFormAddrOld::DataSize() const { return TOMAddr::DataSize() + 8; }

void TOMFormAddrOld::WriteBinary(std::uint8_t*& place) const {
  TOMAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, IDT);
  PutLE<std::int32_t>(place, Index);
}

void TOMFormAddrOld::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAddr::ReadFields(place, end);
  IDT = TakeLE<std::int32_t>(place, end, kMismatch);
  Index = TakeLE<std::int32_t>(place, end, kMismatch);
}

void TOMFormAddrOld::CopyFrom(const TCustomValue& source) {
  TOMAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMFormAddrOld*>(&source)) {
    IDT = address->IDT;
    Index = address->Index;
  }
}

// --- TOMDObjAddr -------------------------------------------------------------------------------

namespace {

// Looks the class up at the moment of the call. Until one is installed, the external atom class
// stands in and simply holds the raw bytes.
TClass DataAddrClass() {
  TClass installed = MetadataServices().DataAddrClass;
  return installed ? installed : &TAtomExternal::ClassInfo();
}

// A value without data gives an empty vector, so callers need not test for null.
std::vector<std::uint8_t> RawOf(const TAtomValue& value) {
  const auto* first = static_cast<const std::uint8_t*>(value.GetData());
  return first ? std::vector<std::uint8_t>(first, first + value.GetDataSize()) : std::vector<std::uint8_t>();
}

}  // namespace

TOMDObjAddr::TOMDObjAddr() = default;
TOMDObjAddr::~TOMDObjAddr() = default;

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::Create(std::unique_ptr<TAtomValue> dataAddr) {
  auto result = std::make_unique<TOMDObjAddr>();
  result->SetDataAddr(std::move(dataAddr));
  return result;
}

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateByID(std::uint32_t ido) {
  auto result = std::make_unique<TOMDObjAddr>();
  result->SetObjectID(ido);
  return result;
}

// Creates the value on first use, even on a const object, and keeps it. Its class is therefore
// fixed at that moment: an address touched before the class was installed goes on holding the
// external atom.
TAtomValue& TOMDObjAddr::DataAddr() const {
  if (!FDataAddr) FDataAddr = TAtomValue::Create(DataAddrClass());
  return *FDataAddr;
}

// Takes ownership. Passing null is allowed and resets the address, since DataAddr makes a new
// value when next asked.
void TOMDObjAddr::SetDataAddr(std::unique_ptr<TAtomValue> dataAddr) { FDataAddr = std::move(dataAddr); }

std::vector<std::uint8_t> TOMDObjAddr::DataAddrBytes() const { return RawOf(DataAddr()); }

void TOMDObjAddr::SetDataAddrBytes(const void* bytes, std::size_t size) {
  // An address is either empty or an 8-byte header with whole 8-byte steps: 0, 8, 16 and 24 are
  // accepted, while 12 is refused because 4 bytes remain after the header.
  if (size != 0 && (size < 8 || (size - 8) % 8 != 0)) {
    RaiseErrorFmt("Неверный размер адреса объекта: %d", {static_cast<std::int64_t>(size)});
  }
  DataAddr().SetData(bytes, size);
}

// Gives 0 when there is no full header, so an empty address and one with object id 0 look the same
// here.
std::uint32_t TOMDObjAddr::ObjectID() const {
  const TAtomValue& address = DataAddr();
  return address.GetDataSize() >= 8 ? LoadLE32(address.GetData()) : 0;
}

void TOMDObjAddr::SetObjectID(std::uint32_t ido) {
  // Works on a copy of the bytes and overwrites the first four, so the element id and the steps
  // are kept. An empty address becomes a zeroed 8-byte header first.
  std::vector<std::uint8_t> raw = DataAddrBytes();
  if (raw.size() < 8) raw.assign(8, 0);
  std::uint8_t* place = raw.data();
  PutLE<std::uint32_t>(place, ido);
  DataAddr().SetData(raw.data(), raw.size());
}

std::string TOMDObjAddr::ToText() const {
  const TAtomValue& address = DataAddr();
  if (address.IsUnset()) return "DObjAddr: NIL";
  // Without the data layer's class the raw value is all there is to read.
  if (&address.ClassType() == &TAtomExternal::ClassInfo()) return "DObjAddr: " + ObjectAddressText(RawOf(address));
  // An installed class knows how to describe its own value.
  return "DObjAddr: " + address.GetText();
}

bool TOMDObjAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* that = dynamic_cast<const TOMDObjAddr*>(&other);
  if (!that) return false;
  const TAtomValue& mine = DataAddr();
  const TAtomValue& theirs = that->DataAddr();
  // Addresses made before and after the class was installed hold different kinds.
  if (&mine.ClassType() != &theirs.ClassType()) return RawOf(mine) == RawOf(theirs);
  return mine.IsEqual(theirs);
}

// The 8 bytes are Extra and the length of the raw address that follows them.
std::size_t TOMDObjAddr::DataSize() const { return TOMAddr::DataSize() + 8 + DataAddr().GetDataSize(); }

void TOMDObjAddr::WriteBinary(std::uint8_t*& place) const {
  TOMAddr::WriteBinary(place);
  const TAtomValue& address = DataAddr();
  PutLE<std::int32_t>(place, Extra);
  PutLE<std::uint32_t>(place, static_cast<std::uint32_t>(address.GetDataSize()));
  WriteValueBytes(place, address.GetData(), address.GetDataSize());
}

void TOMDObjAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAddr::ReadFields(place, end);
  Extra = TakeLE<std::int32_t>(place, end, kMismatch);
  const auto size = TakeLE<std::uint32_t>(place, end, kMismatch);
  // TakeBytes checks that the stated size is really there, and SetDataAddrBytes then checks its
  // shape, so a truncated record and a malformed address raise different errors.
  SetDataAddrBytes(TakeBytes(place, end, size, kMismatch), size);
}

void TOMDObjAddr::CopyFrom(const TCustomValue& source) {
  TOMAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMDObjAddr*>(&source)) {
    if (address == this) return;
    Extra = address->Extra;
    // Each address owns its value, so a copy is made. Going through DataAddr means a source that
    // has no value yet gets one first.
    FDataAddr = TAtomValue::Copy(&address->DataAddr());
  }
}

// --- TOMVarAddr --------------------------------------------------------------------------------

std::string TOMVarAddr::ToText() const {
  // Gives "0" for no variable, the quoted name with its number when the display knows it, such as
  // "x" (12), and otherwise [nil] (12). The class name comes from the runtime class.
  std::string detail = "0";
  if (VarID != 0) {
    std::string name;
    TOMAddrDisplay* display = OMAddrDisplay();
    if (display && display->VarName(VarID, name)) {
      detail = plat::Format("\"%s\" (%d)", {name, VarID});
    } else {
      detail = plat::Format("%s (%d)", {kNil, VarID});
    }
  }
  return plat::Format("%s: %s", {ClassType().ClassName(), detail});
}

bool TOMVarAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMVarAddr*>(&other);
  return address && VarID == address->VarID;
}

std::size_t TOMVarAddr::DataSize() const { return TOMAddr::DataSize() + 4; }

void TOMVarAddr::WriteBinary(std::uint8_t*& place) const {
  TOMAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, VarID);
}

void TOMVarAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAddr::ReadFields(place, end);
  VarID = TakeLE<std::int32_t>(place, end, kMismatch);
}

void TOMVarAddr::CopyFrom(const TCustomValue& source) {
  TOMAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMVarAddr*>(&source)) VarID = address->VarID;
}

// --- TOMFormAddr -------------------------------------------------------------------------------

std::string TOMFormAddr::ToText() const {
  return plat::Format("Formddr: IDT=%d, UIDF=%s ()", {IDT, GuidToString(FormGUID)});
}

bool TOMFormAddr::IsEqualTo(const TCustomValue& other) const {
  const auto* address = dynamic_cast<const TOMFormAddr*>(&other);
  return address && IDT == address->IDT && SameGuid(FormGUID, address->FormGUID);
}

// Both the type and the form identifier are needed; either one alone does not make a valid
// address.
bool TOMFormAddr::IsKindValid() const { return IDT != 0 && !IsNullGuid(FormGUID); }

// IDT takes 4 bytes and the GUID 16: 4 + 2 + 2 for its numeric parts and 8 for D4.
std::size_t TOMFormAddr::DataSize() const { return TOMAddr::DataSize() + 20; }

void TOMFormAddr::WriteBinary(std::uint8_t*& place) const {
  TOMAddr::WriteBinary(place);
  PutLE<std::int32_t>(place, IDT);
  // The numeric parts go out little-endian one by one, and D4 as plain bytes, so the image does
  // not depend on the memory layout of the structure.
  PutLE<std::uint32_t>(place, FormGUID.D1);
  PutLE<std::uint16_t>(place, FormGUID.D2);
  PutLE<std::uint16_t>(place, FormGUID.D3);
  WriteValueBytes(place, FormGUID.D4, sizeof FormGUID.D4);
}

void TOMFormAddr::ReadFields(const std::uint8_t*& place, const std::uint8_t* end) {
  TOMAddr::ReadFields(place, end);
  IDT = TakeLE<std::int32_t>(place, end, kMismatch);
  FormGUID.D1 = TakeLE<std::uint32_t>(place, end, kMismatch);
  FormGUID.D2 = TakeLE<std::uint16_t>(place, end, kMismatch);
  FormGUID.D3 = TakeLE<std::uint16_t>(place, end, kMismatch);
  ReadValueBytes(place, end, FormGUID.D4, sizeof FormGUID.D4);
}

void TOMFormAddr::CopyFrom(const TCustomValue& source) {
  TOMAddr::CopyFrom(source);
  if (const auto* address = dynamic_cast<const TOMFormAddr*>(&source)) {
    IDT = address->IDT;
    FormGUID = address->FormGUID;
  }
}

// --- Display and registration ------------------------------------------------------------------

TOMAddrDisplay::~TOMAddrDisplay() = default;

// May be null when nothing is installed; the callers here test it before use.
TOMAddrDisplay* OMAddrDisplay() { return MetadataServices().AddrDisplay; }

void RegisterOMAddrClasses() {
  // The initialiser below and any explicit caller can both come here; the flag lets the
  // registration run once. A constant-initialised flag also makes an early call during static
  // initialisation work.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterValueClasses({&TOMAttrAddr::ClassInfo(), &TOMFormAddrOld::ClassInfo(),
                          &TOMSocketAddr::ClassInfo(), &TOMTypeAddr::ClassInfo(), &TOMVarAddr::ClassInfo(),
                          &TOMDObjAddr::ClassInfo(), &TOMFormAddr::ClassInfo()});
  });
}

namespace {
// The module's initialization: wherever the address classes are linked in, stored addresses can
// be read back by their kind codes.
const bool kAddrClassesRegistered = (RegisterOMAddrClasses(), true);
}  // namespace

// --- TObjAddrMaker -----------------------------------------------------------------------------

TObjAddrMaker::~TObjAddrMaker() = default;

// Combines the route to the maker's current node with the field number, so the same number in
// different nodes has separate entries. At route 2, 1 the key for field 3 is {2, 1} with 3.
TObjAddrMaker::TFieldKey TObjAddrMaker::KeyOf(int n) const {
  TConstRoute path = Path();
  std::vector<std::uint32_t> steps(static_cast<std::size_t>(RouteLength(path)));
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = RouteStep(path, static_cast<int>(i));
  return {std::move(steps), n};
}

// Decodes the cell on first access and returns the same object afterwards. The maker owns it, so
// the caller must not delete it, and changes made to it reach the cell only through SetAddrField.
TOMAddr* TObjAddrMaker::AddrField(int n) {
  if (n < 1) RaiseIndex(n);
  TFieldKey key = KeyOf(n);
  if (auto it = FAddrs.find(key); it != FAddrs.end()) return it->second.get();
  PConstCell cell = CellAt(n);
  // An empty field is not cached, so it is looked up again each time.
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  auto* address = dynamic_cast<TOMAddr*>(value.get());
  // A cell holding some other kind of value is an error; the local pointer still owns that value
  // and frees it.
  if (!address) RaiseInvalidCast();
  value.release();
  std::unique_ptr<TOMAddr>& slot = FAddrs[std::move(key)];
  slot.reset(address);
  return address;
}

// Drops the decoded object but not the cell, so the next AddrField decodes afresh. Pointers handed
// out earlier for this field become invalid.
void TObjAddrMaker::ForgetAddr(int n) { FAddrs.erase(KeyOf(n)); }

// Stores a copy, and the caller keeps its own object. Null clears the field. When a cached object
// has the same class it is reused, so a pointer from AddrField stays valid and shows the new
// value; with another class the cached object is replaced.
void TObjAddrMaker::SetAddrField(int n, const TOMAddr* address) {
  if (n < 1) RaiseIndex(n);
  if (!address) {
    ClearChild(n);
    return;
  }
  TFieldKey key = KeyOf(n);
  std::unique_ptr<TOMAddr> object;
  if (auto it = FAddrs.find(key); it != FAddrs.end()) {
    // A cached object of another class would copy only the part the two classes share.
    if (&it->second->ClassType() == &address->ClassType()) object = std::move(it->second);
    // The object is taken out of the cache before the cell is written, because SetCellAt erases
    // this key and would destroy it. It also keeps the source alive when the caller passes back
    // the very object that AddrField returned.
    FAddrs.erase(it);
  }
  if (!object) object = address->ClassType().CreateAs<TOMAddr>();
  object->CopyFrom(*address);
  SetCellAt(n, ValueToCell(object.get()));
  // Put back last, after SetCellAt has dropped the key, so the cache again matches the cell just
  // written.
  FAddrs[std::move(key)] = std::move(object);
}

void TObjAddrMaker::SetCellAt(int n, PCell cell) {
  // Index 0 empties the cache for all nodes, while another index drops the entry of that field in
  // the current node.
  if (n == 0) {
    FAddrs.clear();
  } else {
    FAddrs.erase(KeyOf(n));
  }
  TObjMaker::SetCellAt(n, cell);
}

void TObjAddrMaker::ResetChildRecords() {
  TObjMaker::ResetChildRecords();
  FAddrs.clear();
}

void TObjAddrMaker::ClearChild(int n) {
  FAddrs.erase(KeyOf(n));
  TObjMaker::ClearChild(n);
}

void TObjAddrMaker::DeleteChild(int n, bool remove) {
  // Keys contain positions, so taking a child out makes the numbers in the cache unreliable and
  // all entries go. Without removal just the one field is affected.
  if (remove) {
    FAddrs.clear();
  } else {
    FAddrs.erase(KeyOf(n));
  }
  TObjMaker::DeleteChild(n, remove);
}

void TObjAddrMaker::InsertCell(int pos, PCell cell) {
  // An insertion can move later fields to new numbers, so entries kept under the old ones could
  // answer for the wrong field.
  FAddrs.clear();
  TObjMaker::InsertCell(pos, cell);
}

}  // namespace kr
