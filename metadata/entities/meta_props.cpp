/*
 * Keeps the reduction table as two lists of named properties, one for types and one for
 * attributes, each filled with default levels by its constructor. A property's position in its
 * list is also its record number in the settings file, so the order of the AddProp calls is part
 * of the file format. Loading works in two passes: the levels of both lists are read and checked
 * into plain vectors, and only then stored through SetLevel.
 */
#include "metadata/entities/meta_props.h"

#include <charconv>
#include <exception>
#include <vector>

#include "foundation/registry/container_index_keeper.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

// Bounds both SetLevel and the values read from the settings file, so the two checks agree.
constexpr std::uint8_t kMaxLevel = 3;

// Guards the index into the two-element Level array; the checked mode is returned so it can be
// used in place.
int CheckMode(int mode) {
  if (mode != 0 && mode != 1) RaiseCaseOutOfRangeProc("Mode");
  return mode;
}

[[noreturn]] void RaiseBadLevel(const std::string& name) {
  RaiseErrorFmt("неверный уровень свойства \"%s\"", {name});
}

}  // namespace

// --- TMetaProp ------------------------------------------------------------------------------

TMetaProp::TMetaProp(std::string_view name, std::uint8_t level1, std::uint8_t level0,
                     std::string_view caption)
    : Caption(caption), Name(name) {
  Level[0] = level0;
  Level[1] = level1;
}

std::uint8_t TMetaProp::GetLevel(int mode) const { return Level[CheckMode(mode)]; }

void TMetaProp::SetLevel(int mode, std::uint8_t value) {
  // The mode is checked before the level, and the store comes last, so either error leaves the
  // property unchanged.
  const int checked = CheckMode(mode);
  if (value > kMaxLevel) RaiseBadLevel(Name);
  Level[checked] = value;
}

// --- TMeta ----------------------------------------------------------------------------------

TMetaProp* TMeta::AddProp(std::string_view name, std::string_view caption, std::uint8_t level1,
                          std::uint8_t level0) {
  auto prop = std::make_unique<TMetaProp>(name, level1, level0, caption);
  TMetaProp* raw = prop.get();
  // The list is created with omObject and takes over the pointer, so the raw copy for the caller
  // has to be taken before the release.
  Props.Add(prop.release());
  return raw;
}

TMetaProp* TMeta::PropByName(std::string_view name) const {
  for (int n = 1; n <= PropCount(); ++n) {
    TMetaProp* prop = PropAt(n);
    if (prop->Name == name) return prop;
  }
  return nullptr;
}

std::uint8_t TMeta::LevelOf(std::string_view name, int mode) const {
  const TMetaProp* prop = PropByName(name);
  // Level 0 stands in for an unknown name, so a misspelt name reads as "not taken over" and raises
  // nothing.
  return prop ? prop->GetLevel(mode) : 0;
}

// The names are the fields of TType and TAttr ("isHidden" is the entity's Hidden flag).
TMetaType::TMetaType() {
  // The order here fixes the file's record numbers: "Exactness" is the third call, so record (1,
  // 3) holds its levels. Its 3, 1 means level 3 for mode 1 and level 1 for mode 0: taken over from
  // the priority ancestor in every case, from another ancestor only while the descendant still
  // holds the old value.
  AddProp("name", "имя", 2, 2);
  AddProp("kind", "вид", 2, 2);
  AddProp("Exactness", "точность", 3, 1);
  AddProp("Ancestors", "предки", 0, 0);
  AddProp("PriorAnc", "приоритетный предок", 2, 2);
  AddProp("Attrs", "атрибуты", 0, 0);
  AddProp("Icon", "икона", 3, 1);
  AddProp("NameAttr", "атрибут-имя", 3, 1);
  AddProp("FormCreate", "форма нового объекта", 3, 1);
  AddProp("FormModify", "форма модификации", 3, 1);
  AddProp("FormList", "форма списка", 3, 1);
  AddProp("FormSelect", "форма выбора", 3, 1);
  AddProp("IOMask", "маска в/в", 3, 1);
  AddProp("Task", "задача", 3, 1);
  AddProp("Resources", "ресурсы/формы", 0, 0);
  AddProp("GUID", "уникальный идентификатор", 2, 2);
  AddProp("PrimaryAttr", "Первичный атрибут", 2, 2);
}

TMetaAttribute::TMetaAttribute() {
  // Numbered separately from the type list: "Physic" is second here, so its levels are in record
  // (2, 2). Names match by exact case, and this list has "Name" where the type list has "name".
  AddProp("Name", "имя", 3, 1);
  AddProp("Physic", "физика", 1, 1);
  AddProp("AType", "тип", 1, 1);
  AddProp("Exactness", "точность", 3, 1);
  AddProp("isDynamic", "динамичность", 3, 1);
  AddProp("isAutoFill", "isAutoFill", 3, 1);
  AddProp("isLateFill", "isLateFill", 3, 1);
  AddProp("InitFunc", "инициализационный функционал", 3, 1);
  AddProp("CalcFunc", "вычислительный функционал", 3, 1);
  AddProp("LimitFunc", "ограничивающий функционал", 3, 1);
  AddProp("ElementCount", "количество элементов", 1, 1);
  AddProp("ElementNames", "имена элементов", 3, 1);
  AddProp("KeyType", "тип ключа", 1, 1);
  AddProp("KeyComplex", "состав ключа", 1, 1);
  AddProp("KeyEtn", "точность ключа", 3, 1);
  AddProp("KeyUnique", "уникальность ключа", 1, 1);
  AddProp("Sockets", "сокеты", 0, 0);
  AddProp("X1", "X1", 1, 1);
  AddProp("VTL_LEGAL", "сужение домена ... разрешенные типы", 3, 1);
  AddProp("VTL_TABOO", "информирование ... запрещенные типы ", 3, 1);
  AddProp("DelTrigger", "триггер удаления", 3, 1);
  AddProp("RstrDelTrgr", "триггер восстановления (del)", 3, 1);
  AddProp("RstrLackTrgr", "триггер восстановления (Lack)", 3, 1);
  AddProp("IOMask", "маска ВВ", 3, 1);
  AddProp("Store", "функционал хранения", 3, 1);
  AddProp("EVisibility", "видимость в карте подключения", 3, 1);
  AddProp("isObjHEntry", "участие в объектной иерархии", 3, 1);
  AddProp("isHidden", "признак скрытости", 3, 1);
  AddProp("GUID", "уникальный ID", 2, 2);
}

// --- TPropMan -------------------------------------------------------------------------------

TPropMan::TPropMan()
    : TypeProps(std::make_unique<TMetaType>()), AttrProps(std::make_unique<TMetaAttribute>()) {}

namespace {

// An item read as an integer: an integer value, or the decimal text a small integer is kept as.
std::int64_t ItemAsInteger(const TKeeperValue& value) {
  if (value.IsInteger()) return value.AsInteger();
  if (value.VarType() == varOleStr) {
    const std::string& text = value.AsString();
    std::int64_t result = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text has to be a number: "2" gives 2, while "2x", " 2" and an empty text fall
    // through to the error.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return result;
  }
  RaiseError("неверное значение уровня свойства");
}

struct TLevels {
  std::uint8_t Level0 = 0;
  std::uint8_t Level1 = 0;
};

// The levels of every property of the list from the keeper's records of that kind.
std::vector<TLevels> ReadLevels(TContainerIndexKeeper& keeper, int kind, const TMeta& meta) {
  std::vector<TLevels> levels;
  for (int n = 1; n <= meta.PropCount(); ++n) {
    // Each BeginChild is paired with one EndChild on both the normal and the failing path, so the
    // next property starts from the same parent.
    keeper.BeginChild(kind, n);
    std::int64_t level0 = 0, level1 = 0;
    try {
      // Item 1 is the level for mode 0, the reverse of the argument order in AddProp.
      level0 = ItemAsInteger(keeper.GetItemValue(1));
      level1 = ItemAsInteger(keeper.GetItemValue(2));
    } catch (...) {
      try {
        keeper.EndChild();
      } catch (const std::exception&) {
        // The keeper is dropped anyway; the first error is the one to report.
      }
      throw;
    }
    keeper.EndChild();
    // Checked as 64-bit values before the narrowing below; 257 would otherwise turn into 1 and
    // pass.
    if (level0 < 0 || level0 > kMaxLevel || level1 < 0 || level1 > kMaxLevel)
      RaiseBadLevel(meta.PropAt(n)->Name);
    levels.push_back({static_cast<std::uint8_t>(level0), static_cast<std::uint8_t>(level1)});
  }
  return levels;
}

void ApplyLevels(TMeta& meta, const std::vector<TLevels>& levels) {
  for (int n = 1; n <= meta.PropCount(); ++n) {
    // Properties count from 1 and the vector from 0, so property 1 takes levels[0]. ReadLevels has
    // already checked the range, so SetLevel does not raise half-way through.
    meta.PropAt(n)->SetLevel(0, levels[n - 1].Level0);
    meta.PropAt(n)->SetLevel(1, levels[n - 1].Level1);
  }
}

}  // namespace

void TPropMan::LoadReductionSettings(std::string_view fileName) {
  const std::string name(fileName.empty() ? ReductionSettingsFileName : fileName);
  TContainerIndexKeeper keeper(TContainerIndexKeeper::CreateNew);
  keeper.LoadFromFile(name);
  // With nothing loaded, the levels in force stay as they are.
  if (!keeper.IsAssigned()) return;
  // Both lists are read before either changes: a file that fails half-way changes nothing.
  const std::vector<TLevels> types = ReadLevels(keeper, 1, *TypeProps);
  const std::vector<TLevels> attrs = ReadLevels(keeper, 2, *AttrProps);
  ApplyLevels(*TypeProps, types);
  ApplyLevels(*AttrProps, attrs);
}

}  // namespace kr
