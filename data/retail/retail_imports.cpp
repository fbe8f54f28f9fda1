/*
 * Imports tenants, photos, contracts, places and sellers from delimited text into the retail
 * objects. Each import cuts the text into lines and fields, finds the objects a line refers to
 * mainly through lists of the super object, and creates or links objects inside write blocks. The
 * setters work on the current object, and both creating an object and listing it move that
 * position, so the order of Create, MakeCurrent and the setters matters throughout. Tenant and
 * seller imports commit every ten handled lines, photos one by one, contracts place by place. An
 * error is logged and raised again, while blocks committed before it stay.
 */
#include "data/retail/retail_imports.h"

#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/retail/retail_model.h"
#include "data/retail/retail_task.h"
#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "storage/base/exactness.h"
#include "storage/base/packed_dates.h"

namespace kr {

using namespace retail;

TPictureLoader::~TPictureLoader() = default;

// Starts empty and is handed out by reference to be filled before ImportPhotos, which skips a line
// whose code is not in it. FindCode returns pointers into the vector, so it must not change while
// an import is running.
std::vector<TRetailCode>& PlaceKindTable() {
  static std::vector<TRetailCode> table;
  return table;
}

// Used by ImportContracts in the same way: a place whose category code is not in the table is
// passed over together with its whole block of lines.
std::vector<TRetailCode>& PlaceCategoryTable() {
  static std::vector<TRetailCode> table;
  return table;
}

namespace {

// Lines cut at "\r\n", "\n" or "\r"; a last empty line (after a final line end) is not a line.
std::vector<std::string_view> SplitImportLines(std::string_view text) {
  // The views point into the given text, which has to outlive them. Empty lines in the middle are
  // kept, so indexes match the line numbers of the source: "a\r\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The fields of a line, each trimmed.
std::vector<std::string> SplitFields(std::string_view line, char separator) {
  // There is at least one field, even for an empty line, and a separator at the end adds an empty
  // one: "a;;b;" gives "a", "", "b" and "". ImportTenantsWithPlaces chooses its layout by this
  // count.
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(separator, start);
    fields.emplace_back(TrimBlanks(line.substr(start, at == std::string_view::npos ? line.npos
                                                                                   : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

// Field n (1-based); empty when the line has fewer.
const std::string& Field(const std::vector<std::string>& fields, std::size_t n) {
  static const std::string empty;
  // The reference points into the vector or at the static empty string, so it must not outlive the
  // vector. Number 0 also gives the empty string, which ImportTenantsWithPlaces uses for a column
  // that its layout does not have.
  return n >= 1 && n <= fields.size() ? fields[n - 1] : empty;
}

bool IsBlank(std::string_view line) { return TrimBlanks(line).empty(); }

std::string LineNo(std::size_t index) { return std::to_string(index + 1); }

// The text with leading "0" up to three characters.
std::string PadNumber(std::string_view number) {
  // "7" becomes "007", "1234" stays as it is, and an empty number becomes "000".
  std::string padded(number);
  while (padded.size() < 3) padded.insert(padded.begin(), '0');
  return padded;
}

// The day number of a date in the fixed short date format; nothing for an unreadable one.
std::optional<std::int32_t> ParseDay(std::string_view text) {
  plat::TDateTime value = 0;
  // Empty and unreadable texts both answer nothing, and the caller decides what that means:
  // SetDate leaves the attribute alone, TContractPlace::Dog raises an error.
  if (TrimBlanks(text).empty() || !plat::TryStrToDate(TrimBlanks(text), value)) return {};
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(value, year, month, day);
  return PackedDateToDayNum(EncodePackedDate(year, month, day));
}

// Sets a date attribute of the current object from a text; an unreadable date stays unset.
void SetDate(std::int32_t attr, std::string_view text) {
  if (const std::optional<std::int32_t> day = ParseDay(text)) QSetDayValue(attr, 0, *day);
}

void SetText(std::int32_t attr, std::string_view text) {
  // An empty field writes nothing, so the attribute stays unset instead of holding an empty
  // string.
  if (!text.empty()) QSetStrValue(attr, 0, text);
}

TObjId IDOf(const TStructVal* object) { return object ? object->Addr->GetObjectID() : 0; }

TType& ClassOf(std::int32_t idt) {
  TDeclaration* decl = GlobalTransactionEngine().CurrentDeclaration();
  // HasIDT is asked before TypeByIDT, so a missing declaration, an unknown class id and a class
  // marked deleted all end in the same error below.
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
  if (!type || type->Deleted) RaiseErrorFmt("класс не найден: %d", {idt});
  return *type;
}

// Creates an object of the class; it becomes current.
TObjId Create(std::int32_t idt) {
  // Only the id outlives this statement; the callers go on through the current object or by that
  // id.
  const TObjId id = IDOf(QCreateObjectVal(ClassOf(idt)).get());
  if (id == 0) RaiseError("not DoAction_CreateObject");
  return id;
}

void MakeCurrent(TObjId id) {
  if (!QMakeObjectCurrent(id)) RaiseError("объект не найден");
}

// Lists the object under the key in a keyed list of the super object.
void ListInSuper(std::int32_t list, std::string_view key, TObjId id) {
  // Leaves the super object current. A caller with attributes still to set must set them before
  // this call or make its own object current again, as CreateTenant does.
  MakeCurrent(kSuperObjectId);
  QListInsertByPath(TAtomString::CreateStr(key).get(), *TAtomDataAddr::CreateID(id), {list}, {0});
}

TObjId FindInSuper(std::int32_t list, std::string_view key) {
  if (key.empty()) return 0;
  std::unique_ptr<TCustomVal> value = ReadObjAttrByID(kSuperObjectId, list, 0);
  return FindListKeyRef(value.get(), key);
}

// The object under the key in the super object's keyed list, created with its text attribute 5
// set to the key and listed when missing; 0 for an empty key.
TObjId FindOrCreateNamed(std::int32_t list, std::int32_t idt, std::string_view key) {
  if (key.empty()) return 0;
  // A repeated name leads back to the object already listed. The current object afterwards depends
  // on the outcome, the super object after a creation and unchanged after a find, so callers run
  // this before they create the object they want to fill.
  if (const TObjId id = FindInSuper(list, key)) return id;
  const TObjId id = Create(idt);
  QSetStrValue(kTextIDA, 0, key);
  ListInSuper(list, key, id);
  return id;
}

// The ids of the objects of a reference list.
std::vector<TObjId> ListIDs(TCustomVal* list) {
  std::vector<TObjId> ids;
  // A nil list counts as empty. The callers that walk the ids skip any 0 among them.
  if (!list) return ids;
  const int count = ListCount(*list);
  for (int i = 0; i < count; ++i) ids.push_back(AddrObjectID(ListElement(*list, i).Value.get()));
  return ids;
}

std::vector<TObjId> SuperListIDs(std::int32_t list) {
  std::unique_ptr<TCustomVal> value = ReadObjAttrByID(kSuperObjectId, list, 0);
  return ListIDs(value.get());
}

// The person record of a tenant (attribute 6, element 1); 0 when it has none.
TObjId PersonOf(TObjId tenant) { return ReadObjAttrRefByID(tenant, kTenant::Person, 1); }

// A tenant with a new person record holding the name parts; the tenant is current afterwards.
TObjId CreateTenant(std::string_view surname, std::string_view firstName,
                    std::string_view patronymic, std::string_view fullName,
                    const std::vector<std::pair<std::int32_t, std::string>>& personTexts,
                    const std::vector<std::pair<std::int32_t, std::string>>& personDates) {
  // The person comes first because the tenant refers to it by id, and all its texts and dates must
  // be set before the tenant is created, since from then on the setters write to the tenant.
  const TObjId person = Create(kPerson::IDT);
  SetText(kPerson::Surname, surname);
  SetText(kPerson::FirstName, firstName);
  SetText(kPerson::Patronymic, patronymic);
  for (const auto& [attr, text] : personTexts) SetText(attr, text);
  for (const auto& [attr, text] : personDates) SetDate(attr, text);
  const TObjId tenant = Create(kTenant::IDT);
  QSetRefValue(kTenant::Person, 1, person);
  SetText(kTenant::FullName, fullName);
  ListInSuper(kSuper::Persons, fullName, tenant);
  // ListInSuper has left the super object current. ImportTenantsWithPlaces sets the tenant's kind
  // straight after this call and relies on the tenant being current.
  MakeCurrent(tenant);
  return tenant;
}

// The three name parts joined with single blanks.
std::string JoinNames(std::string_view a, std::string_view b, std::string_view c) {
  std::string joined;
  // Empty parts are left out together with their blank, so "A", "" and "C" give "A C". The result
  // serves as a key in the Persons list, so a change in the joining would keep later lookups from
  // matching.
  for (std::string_view part : {a, b, c}) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += part;
  }
  return joined;
}

// The blocks of ten counted lines of the tenant and seller imports: `wanted` tells whether a line
// is handled (and counted), `handle` does it inside the open block.
template <class Wanted, class Handle>
void ImportInBlocks(std::string_view text, Wanted wanted, Handle handle) {
  const std::vector<std::string_view> lines = SplitImportLines(text);
  const std::string total = std::to_string(lines.size());
  TTransactionBlocks& engine = GlobalTransactionEngine();
  // Opened only when a wanted line turns up, so a text without any opens no block. With 23 wanted
  // lines there are three blocks, of 10, 10 and 3 lines.
  std::optional<TWriteBlock> block;
  int counted = 0;
  std::size_t last = 0;
  auto close = [&] {
    // The commit has to come before the reset, because a block destroyed while still open ends
    // without commit.
    block->End(true);
    block.reset();
    counted = 0;
    RetailLog().Write("Импорт: " + LineNo(last) + "   из " + total);
  };
  try {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!wanted(lines[i])) continue;
      if (!block) block.emplace(engine);
      handle(i, lines[i]);
      last = i;
      // A line that the handler gives up on with a log message still counts towards the ten, since
      // the handler reports nothing back.
      if (++counted == 10) close();
    }
    if (block) close();
  } catch (const std::exception& error) {
    RetailLog().Write(error.what());
    throw;  // the block ends without commit as it goes
  }
}

// The seller records of a contract: the seller found or made in the super object's list 80, a
// seller card for the tenant from the date and a link of the card to the contract.
void MakeSellerRecords(TObjId tenant, bool legal, TObjId contract, std::string_view seller,
                       std::string_view date) {
  // Has to run before the card is created, because it may move the current object. The seller is
  // shared by name, while the card and the link are new on each call.
  const TObjId sellerID = FindOrCreateNamed(kSuper::Sellers, kSellerIDT, seller);
  const TObjId card = Create(kSellerCard::IDT);
  SetDate(kSellerCard::Date, date);
  // The flag picks which attribute receives the id, since legal entities and persons are referred
  // to separately. It must match the list or attribute the id came from.
  QSetRefValue(legal ? kSellerCard::Legal : kSellerCard::Tenant, 0, tenant);
  QSetRefValue(kSellerCard::Seller, 0, sellerID);
  Create(kSellerLink::IDT);
  QSetRefValue(kSellerLink::SellerCard, 0, card);
  QSetRefValue(kSellerLink::Contract, 0, contract);
}

// A place link of the contract, also listed in the place's list of links.
void LinkPlace(TObjId contract, TObjId place) {
  const TObjId link = Create(kPlaceLink::IDT);
  QSetRefValue(kPlaceLink::Contract, 0, contract);
  QSetRefValue(kPlaceLink::Place, 0, place);
  // The insert works on the current object, so the switch from the link to its place is needed.
  // The place stays current afterwards, and callers must have finished setting the contract's
  // attributes by then.
  MakeCurrent(place);
  QListInsertByPath(nullptr, *TAtomDataAddr::CreateID(link), {kPlace::Links}, {0});
}

// A place name of a place-kind or category code; nil when the code is not in the table.
const TRetailCode* FindCode(const std::vector<TRetailCode>& table, std::string_view code) {
  // Codes are compared exactly, and the first of several equal ones wins.
  for (const TRetailCode& row : table)
    if (row.Code == code) return &row;
  return nullptr;
}

// A place number usable in a file name: no separators and no NUL.
bool IsPlainName(std::string_view text) {
  // The length is given because the literal contains a NUL; without it the view would end after
  // the backslash, and neither the NUL nor the colon would be looked for.
  return text.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

}  // namespace

// --- TDogVals ------------------------------------------------------------------------------------

void TDogVals::Clear() {
  for (std::string& field : Fields) field.clear();
  RecordID = SellerCardID = 0;
  DateText.clear();
}

void TDogVals::CopyFrom(const TDogVals& other) {
  for (int i = 0; i < kFieldCount; ++i) Fields[i] = other.Fields[i];
  RecordID = other.RecordID;
  SellerCardID = other.SellerCardID;
  DateText = other.DateText;
}

void TDogVals::ReadLine(std::string_view line) {
  // Also resets the ids and the date text, so nothing of an earlier line remains. Fields the line
  // lacks become empty, and those beyond kFieldCount are ignored.
  Clear();
  const std::vector<std::string> fields = SplitFields(line, ';');
  for (int i = 0; i < kFieldCount; ++i) Fields[i] = Field(fields, static_cast<std::size_t>(i + 1));
}

// --- tenants -------------------------------------------------------------------------------------

void ImportTenants(std::string_view text) {
  ImportInBlocks(
      text,
      [](std::string_view line) {
        // Lines marked "ЮЛ" in field 1 are neither handled nor counted towards a block.
        return !IsBlank(line) && Field(SplitFields(line, ';'), 1) != "ЮЛ";
      },
      [](std::size_t, std::string_view line) {
        const std::vector<std::string> f = SplitFields(line, ';');
        // A ready full name in field 14 goes before the one joined from fields 2 to 4. Whichever
        // is used becomes the tenant's key in the Persons list, and later lookups must spell it
        // the same way.
        const std::string full =
            Field(f, 14).empty() ? JoinNames(Field(f, 2), Field(f, 3), Field(f, 4)) : Field(f, 14);
        const TObjId tenant = CreateTenant(
            Field(f, 2), Field(f, 3), Field(f, 4), full,
            {{kPerson::PassportSeries, Field(f, 6)},
             {kPerson::PassportNumber, Field(f, 7)},
             {kPerson::PassportIssuer, Field(f, 9)},
             {kPerson::TaxNumber, Field(f, 10)},
             {kPerson::Address, Field(f, 12)},
             {kPerson::Phone, Field(f, 13)}},
            {{kPerson::BirthDate, Field(f, 5)},
             {kPerson::PassportDate, Field(f, 8)},
             {kPerson::RegDate, Field(f, 11)}});
        // Only an "ИП" line gets the extra record. Creating it makes it current, so the two
        // setters after it write to the record and not to the tenant.
        if (Field(f, 1) != "ИП") return;
        Create(kTenantRecord::SoleTraderIDT);
        QSetRefValue(kTenantRecord::Tenant, 0, tenant);
        QSetStrValue(kTenantRecord::Kind, 0, "ИП");
      });
}

// --- photos --------------------------------------------------------------------------------------

void ImportPhotos(std::string_view text, std::string_view folder) {
  // Checked before any line is read, so a missing loader leaves the database untouched.
  TPictureLoader* pictures = plat::ServicePart<TRetailImportServices>().Pictures;
  if (!pictures) RaiseError("загрузка изображений не подключена");
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const std::vector<std::string_view> lines = SplitImportLines(text);
  std::map<std::string, int> perName;
  int files = 0, tenants = 0;
  try {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if ((i + 1) % 50 == 0)
        RetailLog().Write("N=" + LineNo(i) + " " + std::to_string(tenants) + " / " +
                          std::to_string(files));
      const std::vector<std::string> f = SplitFields(lines[i], ';');
      if (IsBlank(lines[i]) || Field(f, 1) == "ЮЛ") continue;
      const std::string& code = Field(f, 2);
      const std::string& number = Field(f, 3);
      if (code.empty() || number.empty()) continue;
      const TRetailCode* kind = FindCode(PlaceKindTable(), code);
      if (!kind) {
        RetailLog().Write("Код вида места не найден: " + code + " (строка " + LineNo(i) + ")");
        continue;
      }
      if (!IsPlainName(number)) {
        RetailLog().Write("Неверный номер места: " + plat::ShortName(number));
        continue;
      }
      // For the number "7" the file is looked for as the kind's name followed by " - 007.jpg" in
      // the folder. A missing file just ends the work on this line, without a message.
      const std::string file = std::string(folder) + "\\" + kind->Name + " - " +
                               PadNumber(number) + ".jpg";
      if (!plat::FileExists(file)) continue;
      ++files;
      // Counted as soon as the file exists, before a tenant is looked for, so the totals at the
      // end are of files found and not of photos stored.
      ++perName[kind->Name];
      TObjId tenant = 0;
      {
        // The scope closes the read block before the picture is loaded and before the write block
        // is opened.
        TReadBlock block(engine);
        for (TObjId id : SuperListIDs(kSuper::Persons)) {
          const TObjId person = id ? PersonOf(id) : 0;
          // All three name parts must be equal to fields 4 to 6, and the first tenant that matches
          // is taken. An empty field matches only where the stored part reads as empty too.
          if (person && ReadObjAttrStrByID(person, kPerson::Surname, 0) == Field(f, 4) &&
              ReadObjAttrStrByID(person, kPerson::FirstName, 0) == Field(f, 5) &&
              ReadObjAttrStrByID(person, kPerson::Patronymic, 0) == Field(f, 6)) {
            tenant = id;
            break;
          }
        }
      }
      if (tenant == 0) continue;
      ++tenants;
      std::string cell;
      {
        // The stream and the decoded picture go out of scope before the write block opens; only
        // the finished cell is carried over.
        plat::TFileStream stream(file, plat::fmOpenRead | plat::fmShareDenyWrite);
        std::unique_ptr<TObject> picture =
            pictures->LoadPictureStream(pictures->ImageFileKind(file), stream);
        cell = pictures->BitmapCell(*picture);
      }
      TAtomExternal photo;
      photo.SetBuffer(cell.data(), cell.size());
      // One block for each photo, so an error in a later file does not undo the photos already
      // stored.
      TWriteBlock block(engine);
      MakeCurrent(tenant);
      QSetAtomValue(kTenant::Photo, 0, photo);
      block.End(true);
    }
  } catch (const std::exception& error) {
    RetailLog().Write(error.what());
    throw;
  }
  RetailLog().Write("------------------------------");
  std::vector<std::string> names;
  for (const TRetailCode& row : PlaceKindTable()) {
    // Several codes may share one name and the counts are kept by name, so each name is logged
    // once. A kind without files shows 0, because the map lookup adds a missing entry with that
    // value.
    bool seen = false;
    for (const std::string& name : names) seen = seen || name == row.Name;
    if (seen) continue;
    names.push_back(row.Name);
    RetailLog().Write(row.Name + ": " + std::to_string(perName[row.Name]));
  }
  RetailLog().Write("всего: " + std::to_string(files));
}

// --- contracts -----------------------------------------------------------------------------------

namespace {

// One place of the contract import, from its "TSM" line to the next one.
class TContractPlace {
 public:
  TContractPlace(std::string category, std::string number, TObjId place)
      : FCategory(std::move(category)), FNumber(std::move(number)), FPlace(place) {}

  void Dog(std::string_view dateText, std::size_t lineIndex) {
    const std::optional<std::int32_t> day = ParseDay(dateText);
    // Raises where SetDate would pass over the text, because the records made from the value lines
    // take their day from here. This call must therefore come before Values.
    if (!day) RaiseError("Неверная дата договора: " + plat::ShortName(dateText) + " (строка " +
                         LineNo(lineIndex) + ")");
    FDay = *day;
    const TPackedDate date = DayNumToPackedDate(FDay);
    FDateText = std::to_string(PackedDateYear(date)) + "." + std::to_string(date.Month) + "." +
                std::to_string(date.Day);
  }

  // The three value lines after a "DOG" line.
  void Values(int which, std::string_view line) {
    TDogVals values;
    values.ReadLine(line);
    // The first line leads to a seller record and the second to a contract; the third has to be
    // present but creates nothing.
    if (which == 1) {
      // A line with the same key as the one kept from an earlier "DOG" group means no change, so
      // no record is made. The empty check stops the initial, still unfilled values from counting
      // as a match.
      if (values.SameKey(FFirst) && !FFirst.IsEmpty()) return;
      values.SellerCardID = SellerCardOf(values.Fields[0]);
      if (values.SellerCardID != 0) {
        values.RecordID = Create(kSellerRecord::IDT);
        QSetDayValue(kSellerRecord::Date, 0, FDay);
        QSetRefValue(kSellerRecord::Place, 0, FPlace);
        // The counter grows only when a record is made. For category "A" and place "012" the third
        // record gets the text "A_012_003".
        QSetStrValue(kSellerRecord::Text, 0, Numbered(++FRecords));
        QSetRefValue(kSellerRecord::SellerCard, 0, values.SellerCardID);
      }
      // The values are kept even when no seller card was found, so the next group is compared with
      // this line and not with an older one.
      FFirst.CopyFrom(values);
    } else if (which == 2) {
      if (values.SameKey(FSecond) && !FSecond.IsEmpty()) return;
      // A changed second line ends the contract kept so far, with a date worked out from the new
      // group's day. This comes before the card lookup, so it happens even when no new contract
      // follows.
      if (FSecond.RecordID != 0) {
        MakeCurrent(FSecond.RecordID);
        QSetDayValue(kContract::To, 0,
                     PackedDateToDayNum(PackedDateShift(DayNumToPackedDate(FDay), 3, false,
                                                        nullptr, -1)));
      }
      values.SellerCardID = SellerCardOf(values.Fields[0]);
      if (values.SellerCardID != 0) {
        values.RecordID = Create(kContract::IDT);
        QSetDayValue(kContract::From, 0, FDay);
        QSetDayValue(kContract::Concluded, 0, FDay);
        QSetRefValue(kContract::SellerCard, 0, values.SellerCardID);
        QSetStrValue(kContract::Number, 0, Numbered(++FContracts));
        QSetDayValue(kContract::DayZero, 0, 0);
        values.DateText = FDateText;
        // Comes after the contract's attributes are set, because it leaves the place current.
        LinkPlace(values.RecordID, FPlace);
      } else {
        values.RecordID = FSecond.RecordID;  // the place's previous contract stays the one to end
      }
      FSecond.CopyFrom(values);
    }
  }

  int Records() const { return FRecords; }
  std::string Title() const { return FCategory + "_" + FNumber; }

 private:
  // The seller card of the person under the key in the super object's list 31; 0 when none.
  static TObjId SellerCardOf(std::string_view key) {
    // An unknown person and a person without a card both answer 0, and Values then creates no
    // record.
    const TObjId person = FindInSuper(kSuper::Persons, key);
    return person ? ReadObjAttrRefByID(person, kTenant::SellerCard, 0) : 0;
  }
  std::string Numbered(int n) const {
    return FCategory + "_" + FNumber + "_" + PadNumber(std::to_string(n));
  }

  std::string FCategory;
  std::string FNumber;
  TObjId FPlace;
  std::int32_t FDay = 0;
  std::string FDateText;
  TDogVals FFirst, FSecond;
  int FRecords = 0;
  int FContracts = 0;
};

// The place of a category and number: a place of the super object's list 128 whose kind is the
// category and whose number is the number; 0 when none.
TObjId FindCategoryPlace(TObjId category, std::string_view number) {
  // The list is walked because both the kind and the number have to match. Numbers are compared as
  // text, so the caller must pass the padded form: "7" does not match a stored "007".
  for (TObjId id : SuperListIDs(kSuper::Places))
    if (id && ReadObjAttrRefByID(id, kPlace::Kind, 0) == category &&
        ReadObjAttrStrByID(id, kPlace::Number, 0) == number)
      return id;
  return 0;
}

}  // namespace

void ImportContracts(std::string_view text) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const std::vector<std::string_view> lines = SplitImportLines(text);
  const std::string total = std::to_string(lines.size());
  try {
    std::size_t i = 0;
    // Lines before the first place are passed over.
    while (i < lines.size() && Field(SplitFields(lines[i], ';'), 1) != "TSM") ++i;
    while (i < lines.size()) {
      const std::vector<std::string> tsm = SplitFields(lines[i], ';');
      // Keeps the index of the "TSM" line for the log and steps past it, so that the search for
      // the end of the block does not stop at the same line.
      const std::size_t start = i++;
      std::size_t end = i;  // the block runs to the next "TSM" line
      while (end < lines.size() && Field(SplitFields(lines[end], ';'), 1) != "TSM") ++end;
      const TRetailCode* category = FindCode(PlaceCategoryTable(), Field(tsm, 2));
      const std::string number = PadNumber(Field(tsm, 3));
      TObjId place = 0;
      if (!category) {
        RetailLog().Write("НЕ найдена категория: " + Field(tsm, 2));
      } else {
        TReadBlock block(engine);
        std::unique_ptr<TCustomVal> kinds = ReadObjAttrByID(kSuperObjectId, kSuper::PlaceKinds, 0);
        // The category is resolved in two steps: the code gives a name from the table, and the
        // name gives the object in the super object's list of place kinds.
        const TObjId categoryID = FindListObjIDByText(kinds.get(), kTextIDA, 0, category->Name);
        if (categoryID == 0)
          RetailLog().Write("НЕ найдена категория: " + category->Name);
        else if ((place = FindCategoryPlace(categoryID, number)) == 0)
          RetailLog().Write("НЕ найдено место: " + category->Name + "/" + number);
      }
      if (place == 0) {
        // Jumps over the whole block, so the groups of an unresolved place are not taken for those
        // of another one.
        i = end;
        continue;
      }
      TContractPlace current(category->Name, number, place);
      // One write block covers all groups of the place. A malformed line discards everything done
      // for this place, while places finished earlier stay committed.
      TWriteBlock block(engine);
      while (i < end) {
        const std::vector<std::string> f = SplitFields(lines[i], ';');
        if (IsBlank(lines[i])) {
          ++i;
          continue;
        }
        // Blank lines are passed over only here, between groups. After a "DOG" line the next three
        // lines are taken as values whatever they hold, and a block that ends before the third
        // raises the same error.
        if (Field(f, 1) != "DOG") RaiseError("2");
        current.Dog(Field(f, 2), i);
        ++i;
        for (int which = 1; which <= 3; ++which, ++i) {
          if (i >= end) RaiseError("2");
          current.Values(which, lines[i]);
        }
      }
      block.End(true);
      RetailLog().Write(current.Title() + ": " + std::to_string(current.Records()) + "    |" +
                        LineNo(start) + " / " + total);
    }
  } catch (const std::exception& error) {
    RetailLog().Write(error.what());
    throw;
  }
  RetailLog().Write("Импорт ЗАВЕРШЕН ");
}

// --- tenants with places and contracts ----------------------------------------------------------

namespace {

// Passport parts: the text after "серия" up to "номер", after "номер" up to "выдан", after "выдан".
struct TPassport {
  std::string Series, Number, Issuer;
};

TPassport SplitPassport(std::string_view text) {
  TPassport passport;
  // Words are searched in the lowered copy but the parts are cut from the original by the same
  // positions, which holds only as long as lowering keeps the length of the text.
  const std::string lower = plat::AnsiLowerCase(text);
  auto part = [&](std::string_view word, std::string_view next) {
    const std::size_t at = lower.find(word);
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + word.size();
    // Without the following word the part runs to the end of the text. "серия 12 номер 345" gives
    // "12", "345" and an empty issuer, which CreateTenant then leaves unset.
    const std::size_t to = next.empty() ? std::string::npos : lower.find(next, from);
    return std::string(
        TrimBlanks(text.substr(from, to == std::string::npos ? text.npos : to - from)));
  };
  passport.Series = part("серия", "номер");
  passport.Number = part("номер", "выдан");
  passport.Issuer = part("выдан", "");
  return passport;
}

// The tenant's kind by its name and papers: "UL", "IP" or "GR".
std::string TenantKind(std::string_view name, std::string_view passport, std::string_view tax) {
  // The marks are looked for anywhere in the name and before the papers are considered, so a name
  // with such a mark is "UL" even with a tax number. The blank in "муп " is part of what has to
  // match.
  const std::string lower = plat::AnsiLowerCase(name);
  for (std::string_view mark : {"ооо", "зао", "оао", "муп "})
    if (lower.find(mark) != std::string::npos) return "UL";
  return !passport.empty() || !tax.empty() ? "IP" : "GR";
}

// The name parts of a person's name: the first two words and the rest.
void SplitName(std::string_view name, std::string& surname, std::string& firstName,
               std::string& patronymic) {
  const std::vector<std::string> words = [&] {
    std::vector<std::string> parts;
    // Several blanks in a row produce empty fields, which are dropped here. "A B C D" gives the
    // surname "A", the first name "B" and the patronymic "C D".
    for (const std::string& word : SplitFields(name, ' '))
      if (!word.empty()) parts.push_back(word);
    return parts;
  }();
  surname = words.size() > 0 ? words[0] : "";
  firstName = words.size() > 1 ? words[1] : "";
  patronymic.clear();
  for (std::size_t i = 2; i < words.size(); ++i)
    patronymic += (patronymic.empty() ? "" : " ") + words[i];
}

}  // namespace

void ImportTenantsWithPlaces(std::string_view text) {
  ImportInBlocks(
      text, [](std::string_view line) { return !IsBlank(line); },
      [](std::size_t, std::string_view line) {
        const std::vector<std::string> f = SplitFields(line, ';');
        // Empty fields at the end count too, so separators alone can make a line wide. The narrow
        // layout has no passport, tax or seller date column; their number 0 reads as empty, and a
        // narrow line is therefore "UL" or "GR", never "IP".
        const bool wide = f.size() >= 14;
        // Field numbers of the two layouts.
        const std::size_t tenantF = 2, passportF = wide ? 3 : 0, taxF = wide ? 4 : 0,
                          placeF = wide ? 5 : 3, kindF = wide ? 6 : 4, sectorF = wide ? 7 : 5,
                          contractF = wide ? 8 : 6, fromF = wide ? 9 : 7, toF = wide ? 10 : 8,
                          sellerF = wide ? 11 : 9, sellerDateF = wide ? 12 : 0;
        RetailLog().Write("num=" + Field(f, 1) + " " + Field(f, tenantF));
        const std::string& name = Field(f, tenantF);
        // This check and the two after it come before any object is touched, so an incomplete line
        // leaves only its log messages.
        if (name.empty()) return RetailLog().Write("Арендатор не задан");
        if (Field(f, placeF).empty()) return RetailLog().Write("Торговое место не задано");
        if (Field(f, contractF).empty()) return RetailLog().Write("Номер договора не задан");

        const std::string kind = TenantKind(name, Field(f, passportF), Field(f, taxF));
        TObjId tenant = 0;
        if (kind == "UL") {
          tenant = FindOrCreateNamed(kSuper::Legals, kLegal::IDT, name);
        } else {
          std::string surname, firstName, patronymic;
          SplitName(name, surname, firstName, patronymic);
          // Rebuilding the name from its words evens out extra blanks, so differently spaced
          // spellings lead to the same key.
          const std::string joined = JoinNames(surname, firstName, patronymic);
          tenant = FindInSuper(kSuper::Persons, joined);
          // Kind and tenant record are written only for a new tenant; one already listed is used
          // as it is, whatever papers this line gives.
          if (tenant == 0) {
            const TPassport passport = SplitPassport(Field(f, passportF));
            tenant = CreateTenant(surname, firstName, patronymic, joined,
                                  {{kPerson::PassportSeries, passport.Series},
                                   {kPerson::PassportNumber, passport.Number},
                                   {kPerson::PassportIssuer, passport.Issuer},
                                   {kPerson::TaxNumber, Field(f, taxF)}},
                                  {});
            // Writes to the tenant that CreateTenant left current, so it has to come before the
            // next Create, which moves on to the tenant record.
            QSetStrValue(kTenant::Kind, 0, kind);
            Create(kind == "IP" ? kTenantRecord::SoleTraderIDT : kTenantRecord::GroupIDT);
            QSetRefValue(kTenantRecord::Tenant, 0, tenant);
            QSetStrValue(kTenantRecord::Kind, 0, kind);
          }
        }

        TObjId place = FindInSuper(kSuper::Places, Field(f, placeF));
        if (place == 0) {
          const TObjId placeKind =
              FindOrCreateNamed(kSuper::PlaceKinds, kPlaceKindIDT, Field(f, kindF));
          // Kind and sector are settled before the place is created, because making either of them
          // would move the current object away from the place. An empty field gives 0, and that
          // reference is left out.
          const TObjId sector = FindOrCreateNamed(kSuper::Sectors, kSectorIDT, Field(f, sectorF));
          place = Create(kPlace::IDT);
          QSetStrValue(kPlace::Number, 0, Field(f, placeF));
          if (placeKind) QSetRefValue(kPlace::Kind, 0, placeKind);
          if (sector) QSetRefValue(kPlace::Sector, 0, sector);
          ListInSuper(kSuper::Places, Field(f, placeF), place);
        }

        // Each complete line makes a contract of its own, even when tenant and place were already
        // known.
        const TObjId contract = Create(kContract::IDT);
        QSetStrValue(kContract::Number, 0, Field(f, contractF));
        QSetRefValue(kind == "UL" ? kContract::Legal : kContract::Tenant, 0, tenant);
        SetDate(kContract::From, Field(f, fromF));
        SetDate(kContract::To, Field(f, toF));
        SetDate(kContract::Concluded, Field(f, fromF));
        LinkPlace(contract, place);
        // The seller is optional. Where the layout has no seller date, the card takes the
        // contract's start date.
        if (!Field(f, sellerF).empty())
          MakeSellerRecords(tenant, kind == "UL", contract, Field(f, sellerF),
                            sellerDateF ? Field(f, sellerDateF) : Field(f, fromF));
      });
}

// --- sellers -------------------------------------------------------------------------------------

void ImportSellers(std::string_view text) {
  ImportInBlocks(
      text, [](std::string_view line) { return !IsBlank(line); },
      [](std::size_t, std::string_view line) {
        const std::vector<std::string> f = SplitFields(line, '#');
        const std::string& number = Field(f, 1);
        RetailLog().Write(".... торговое место " + number);
        // The tenant is reached step by step from the place number: place, first link, contract,
        // tenant. Each step that gives 0 logs its own message and ends the line.
        const TObjId place = FindInSuper(kSuper::Places, number);
        if (place == 0) return RetailLog().Write(".... ТОРГОВОЕ МЕСТО НЕ НАЙДЕНО " + number);
        // Only the first link in the place's list is followed, so at a place with several
        // contracts the seller goes to that one.
        std::unique_ptr<TAtomValue> first = ReadObjListFirstByID(place, kPlace::Links, 0);
        const TObjId link = AddrObjectID(first.get());
        if (link == 0) return RetailLog().Write(".... ДОГОВОР У МЕСТА НЕ НАЙДЕН " + number);
        const TObjId contract = ReadObjAttrRefByID(link, kPlaceLink::Contract, 0);
        if (contract == 0) return RetailLog().Write(".... ДОГОВОР У МЕСТА НЕ НАЙДЕН 2 " + number);
        TObjId tenant = ReadObjAttrRefByID(contract, kContract::Tenant, 0);
        // The person attribute is tried first and the legal one only when it is empty. The flag is
        // kept so that the seller card refers to the tenant through the matching attribute.
        const bool legal = tenant == 0;
        if (legal) tenant = ReadObjAttrRefByID(contract, kContract::Legal, 0);
        if (tenant == 0) return RetailLog().Write(".... АРЕНДАТОР НЕ ПОЛУЧЕН " + number);
        if (Field(f, 2).empty()) return RetailLog().Write("ФИО продавца не задано");
        // Objects are written only here, after all checks, so a line that fails one of them
        // creates nothing.
        MakeSellerRecords(tenant, legal, contract, Field(f, 2), Field(f, 3));
      });
}

}  // namespace kr
