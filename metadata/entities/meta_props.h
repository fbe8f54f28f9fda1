// The metadata property model: every property of a type and of an attribute, by name, with the
// levels that say how the structure alteration carries it from an ancestor into a descendant's
// own copy (the reduction table). Level[M] is read for the merge mode M: 0 when the ancestor is
// the descendant's priority ancestor, 1 otherwise. Levels:
//   0 never taken over (structure), 1 always taken over, 2 never taken over (identity),
//   3 taken over only when the descendant still holds the value the ancestor had before.
//
// Settings file (PropsReductionSettings.xml by default; a container index file despite its
// extension): child record (1, N) holds the levels of type property N, (2, N) those of
// attribute property N; item 1 is Level[0], item 2 Level[1], each an integer 0..3.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TMetaProp : public TObject {
 public:
  // Note the order: the level of mode 1 comes before that of mode 0.
  TMetaProp(std::string_view name, std::uint8_t level1, std::uint8_t level0,
            std::string_view caption);

  std::string Caption;
  std::string Name;
  std::uint8_t Level[2] = {0, 0};

  // A mode other than 0 or 1 raises "CASE OUT OF RANGE: Mode"; SetLevel raises
  // "неверный уровень свойства \"<name>\"" for a level above 3.
  std::uint8_t GetLevel(int mode) const;
  void SetLevel(int mode, std::uint8_t value);
};

// A list of properties in the order of creation, 1-based.
class TMeta : public TObject {
 public:
  TIndexList Props{omObject};

  // Appends a new property and returns it (owned by the list). The level order is that of
  // TMetaProp's constructor.
  TMetaProp* AddProp(std::string_view name, std::string_view caption, std::uint8_t level1,
                     std::uint8_t level0);
  int PropCount() const { return Props.GetCount(); }
  // A position outside 1..PropCount raises the list's index error.
  TMetaProp* PropAt(int n) const { return static_cast<TMetaProp*>(Props.GetItem(n)); }
  // The first property of that name (exact case); nil when there is none.
  TMetaProp* PropByName(std::string_view name) const;
  // The named property's level for the mode; 0 (never taken over) for an unknown name.
  std::uint8_t LevelOf(std::string_view name, int mode) const;
};

// The 17 properties of a type.
class TMetaType : public TMeta {
 public:
  TMetaType();
};

// The 29 properties of an attribute.
class TMetaAttribute : public TMeta {
 public:
  TMetaAttribute();
};

inline constexpr std::string_view ReductionSettingsFileName = "PropsReductionSettings.xml";

class TPropMan : public TObject {
 public:
  TPropMan();

  const std::unique_ptr<TMetaType> TypeProps;
  const std::unique_ptr<TMetaAttribute> AttrProps;

  // Reads the levels from the settings file; an empty name is ReductionSettingsFileName. A
  // missing or empty file changes nothing. A damaged file (an unreadable tree, a missing
  // record or item, a level outside 0..3) raises and leaves every level as it was.
  void LoadReductionSettings(std::string_view fileName);
};

}  // namespace kr
