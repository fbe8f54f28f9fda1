// The constructor's action table, the analysis of what a class still has to place and the
// offering rules over plain metadata; the parts that work on entities and dialogs are in
// constructor_plugin_actions.cpp.
#include "designer/formdesign/constructor_plugin.h"

#include "data/facade/om_global.h"
#include "metadata/model/decl_type.h"

namespace kr {

namespace {

// Relation kinds the commands create.
constexpr int kRelSingle = 1, kRelEmbedding = 2, kRelAccordance = 3, kRelChain = 4,
              kRelEnumeration = 6, kRelInternal = 7, kRelTransfer = 8;
// Matched by ID in three ways: relations to this type are left out of the place analysis, the type
// counts as class capable, and it is the one type that gets caCreateClassDefaults.
constexpr std::int32_t kSuperclassIDT = 30;

// Value types of relations that no successor class is made from.
bool IsStandardRelationTarget(std::int32_t idt) {
  // Includes 30, the value of kSuperclassIDT, so a field whose relation points to the superclass
  // does not offer a successor class.
  switch (idt) {
    case 1: case 2: case 9: case 28: case 29: case 30: return true;
    default: return false;
  }
}

// False for a null type and for a type without its inner Type, so code after a true result may
// read type->Type->Cached without another check.
bool IsUserClass(const TOMType* type) { return type && type->Type && type->Type->IsUserClass(); }

}  // namespace

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid between calls. The last value of a row is a relation kind, or -1 where the row names none.
const std::array<TConstructActionInfo, kConstructActionCount>& ConstructActionInfos() {
  static const std::array<TConstructActionInfo, kConstructActionCount> infos{{
      {"CreateAttr", "Создать атрибут", "attribute", 0, -1},
      {"CreateAnalytic", "Создать аналитику", "func_analytic_equal", 0, -1},
      {"CreateClass", "Создать класс", "create_class", 3, -1},
      {"CreateClassDefaults", "Создать настройку", "create_class::::configure", 4, -1},
      {"CreateSuccessorClass", "Создать наследника", "create_child_class", 2, -1},
      {"CreateChild", "Создать дочерний класс", "create_slave_class", 6, -1},
      {"CreateChild2", "Создать дочерний класс с передаточным отношением", "create_2parent", 7,
       -1},
      {"CreateMountPoint", "Создать точку монтирования", "create_2parent", 0, -1},
      {"CreateSingleRel", "Создание унитарного отношения", "create_ref1", 0, kRelSingle},
      {"CreateTransRel", "Создание передаточного отношения", "create_ref2", 0, kRelTransfer},
      {"CreateEnumRel", "Создание перечислимого отношения", "create_ref3", 0, kRelEnumeration},
      {"CreateEmbeddingRel", "Создание вложения", "connect_interface", 0, kRelEmbedding},
      {"CreateAccordanceRel", "Создание отношения соответствия", "create_peer_to_peer", 0,
       kRelAccordance},
      {"CreateInternalRel", "Создание внутреннего отношения", "internal_ref", 0, kRelInternal},
      {"CreateOne2OneRel", "Создание отношения один к одному", "create_peer_to_peer", 0,
       kRelChain},
      {"CreateChainRel", "Создание цепочечного отношения", "create_peer_to_peer", 0, -1},
      {"AttrProps", "Свойства атрибута", "::attribute::view", 0, -1},
      {"ClassProps", "Свойства класса", "::create_class::view", 0, -1},
      {"PlaceConstruct", "Разместить...", "place", 0, -1},
  }};
  return infos;
}

TConstructLoadParams::~TConstructLoadParams() = default;

// --- TPlaceAnalyzer ------------------------------------------------------------------------------

TPlaceAnalyzer::~TPlaceAnalyzer() = default;

// Returns the first attribute, in NextAttr order, that needs a field and that no address in
// `placed` shows; null when nothing is left. Each candidate is compared with the whole list until
// a match is found.
TOMAttr* TPlaceAnalyzer::FirstUnplacedAttr(TOMType& type, const TValueList& placed) {
  TOMGlobal& global = type.Global;
  // NextAttr starts from null and moves this pointer on in the loop condition, so the `continue`
  // lines below still advance.
  TOMAttr* attr = nullptr;
  while (type.NextAttr(attr)) {
    if (!attr->IsUserAttr() || attr->IsSorting()) continue;
    if (attr->IsRelation() && attr->ValueType && attr->ValueType->ID == kSuperclassIDT) continue;
    bool isPlaced = false;
    for (int i = 0; i < placed.Count() && !isPlaced; ++i) {
      const auto* address = dynamic_cast<const TOMAttrAddr*>(placed.GetValue(i));
      // The cast gives null for a value of another class, so IsValid has to reject null before IDA
      // is read. Comparing IDA first spares the lookup for addresses of other attributes.
      if (!TOMAddr::IsValid(address) || address->IDA != attr->ID) continue;
      // Fields of an ancestor's form name the attribute through the ancestor.
      TOMAttr* shown = global.AttrByAddr(*address);
      // An address through an ancestor may resolve to a different attribute object. If type 200
      // inherits attribute 12 from type 100, an address naming 12 on 100 still counts as placed
      // for 200. An address that resolves to nothing does not count.
      isPlaced = shown == attr ||
                 (shown && type.Type && type.Type->InheritsAttrFrom(attr->ID, shown->Owner.ID));
    }
    if (!isPlaced) return attr;
  }
  return nullptr;
}

// --- Offering rules ------------------------------------------------------------------------------

bool IsClassCapable(const TOMType* type) {
  // The superclass passes by ID alone, so a true result does not prove that type->Type is set.
  return type && (type->ID == kSuperclassIDT || IsUserClass(type));
}

// Works from the input alone; PlaceType and FieldAttr may be null. Actions not assigned on the
// path taken keep the defaults of TConstructOffer.
TConstructOffer ConstructOfferings(const TConstructOfferInput& input) {
  using K = TConstructPlaceKind;
  TConstructOffer offer;
  auto& on = offer.Actions;
  const K kind = input.Kind;
  TOMType* type = input.PlaceType;
  // ClassPanel is both a field and a place: it gets the field actions here and the creation
  // actions of a form further down.
  const bool isField = kind == K::AttrField || kind == K::RefField || kind == K::ClassField ||
                       kind == K::ClassPanel;
  const bool isCustomForm = kind == K::Form || kind == K::Task;

  offer.VisualProps = true;
  offer.Delete = input.AllDeletable;
  offer.CreatePanel = isCustomForm || kind == K::DecorPanel || kind == K::ClassPanel;
  on[caPlaceConstruct] = (isCustomForm || kind == K::Desktop || kind == K::DecorPanel ||
                          kind == K::ClassPanel) &&
                         input.HasUnplaced;
  // The successor is judged by the class the relation points to, not by PlaceType.
  if (isField && input.FieldAttr && input.FieldAttr->IsRelation()) {
    const TOMType* target = input.FieldAttr->ValueType;
    on[caCreateSuccessorClass] = target && !IsStandardRelationTarget(target->ID);
  }
  // Task is left out: it can take panels and placed entities but offers no attribute or relation
  // creation.
  if (kind == K::Form || kind == K::ClassPanel) {
    const bool capable = IsClassCapable(type);
    for (int index : {caCreateAttr, caCreateAnalytic, caCreateChild, caCreateChild2,
                      caCreateSingleRel, caCreateTransRel, caCreateEnumRel, caCreateEmbeddingRel,
                      caCreateAccordanceRel}) {
      on[static_cast<std::size_t>(index)] = capable;
    }
    on[caCreateMountPoint] = type && type->Type && !type->Type->Cached.MountPointAttr;
    // The superclass is accepted before Cached is touched; a user class qualifies until it has an
    // internal relation.
    on[caCreateInternalRel] =
        type && (type->ID == kSuperclassIDT ||
                 (IsUserClass(type) && !type->Type->Cached.InternalRelationAttr));
    // Stricter than `capable`: having the superclass ID is not enough here.
    on[caCreateOne2OneRel] = IsUserClass(type);
    on[caCreateChainRel] = IsUserClass(type);
  }
  on[caCreateClass] = kind == K::Desktop;
  on[caAttrProps] = isField;
  // AttrField is the one field kind without class properties.
  on[caClassProps] = kind == K::Desktop || kind == K::Form || kind == K::RefField ||
                     kind == K::ClassPanel || kind == K::ClassField;
  // Depends on the place's type alone, whatever the kind of place.
  on[caCreateClassDefaults] = type && type->ID == kSuperclassIDT;
  return offer;
}

}  // namespace kr
