/*
 * Turns object-model entities into icons and captions, puts them on controls, finds them in trees
 * and picks or creates the forms of a class. EntityIcon and EntityCaption sort the entity the same
 * way: address text first, then data source, then the facade entity that OMGlobal() finds for an
 * address. ShowEntityOnControl calls both and can bind the entity to the control, either as a
 * cloned address or, for a data source, as a bare pointer in the tag. ControlEntityAddr reads that
 * address back, and FindEntityTreeItem compares it with SameAddr. Form lookups start from a class
 * address and end at facade objects that the callers do not own.
 */
#include "runtime/omui/entity_display.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/engine/tuple_reader.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "metadata/alteration/socket_alteration.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/meta_route.h"
#include "metadata/model/value_physics.h"
#include "platform/format.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/image_type.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr std::int32_t kSysStore = 2;  // image addresses without a store prefix
constexpr const char* kBadEntity = "Недопустимый тип сущности Ent";

// An empty address means "no picture" and gives nil, which is how an empty FormIconAddr becomes a
// form without an icon.
std::unique_ptr<TKRImage> ImageOf(std::string_view address) {
  if (address.empty()) return nullptr;
  return TKRImage::CreateFromAddr(address, kSysStore);
}

// Appends the first layer of the address as a frame placed at (left, top), size (w, h) in
// thousandths of the icon.
void AddOverlay(TKRImage& image, std::string_view address, std::int32_t left, std::int32_t top,
                std::int32_t width, std::int32_t height) {
  std::unique_ptr<TKRImage> layer = ImageOf(address);
  TImagePart* part = image.AddFrame();
  // The place is set after Assign, so that whatever rectangle the source frame brings does not
  // replace the requested one. With 400, 400, 600, 600 the overlay runs from 400 to 1000 both
  // ways, ending at the right and bottom edges.
  part->Assign(*layer->FirstFrame());
  part->Left = left;
  part->Top = top;
  part->Right = left + width;
  part->Bottom = top + height;
}

// The address text of an address in text form: no facade entity is looked up for it.
const TOMAddr* TextAddr(TObject* entity) {
  const auto* address = dynamic_cast<const TOMAddr*>(entity);
  return address && address->IsText ? address : nullptr;
}

// The facade entity of an address or the entity itself; nil for anything else.
TOMEntity* FacadeEntityOf(TObject* entity) {
  if (auto* address = dynamic_cast<TOMAddr*>(entity)) return OMGlobal().EntityByAddr(*address);
  return dynamic_cast<TOMEntity*>(entity);
}

// A yielded type that cannot be told (nil) counts as no image.
bool YieldsImage(TOMSocket& socket) {
  TOMType* type = SocketSourceType(socket);
  return type && IsImageType(type->Type);
}

// Gives nil for a socket without a declaration and for kinds other than skMain and skConstant, so
// such sockets show no icon.
std::unique_ptr<TKRImage> SocketIcon(TOMSocket& socket) {
  if (!socket.Socket) return nullptr;
  switch (socket.Socket->Kind) {
    case skMain:
      return ImageOf("move_left");
    case skConstant: {
      if (!YieldsImage(socket)) return ImageOf("const");
      // The constant's own picture: the stored image its source functional holds.
      auto image = std::make_unique<TKRImage>();
      image->AddFrame();
      return image;
    }
    default:
      return nullptr;
  }
}

// Builds on the icon of the value type, or on an empty image when the attribute has none. A
// relation keeps that icon at full size and gets a direction mark over it; a plain attribute has
// it shrunk onto a "list" background.
std::unique_ptr<TKRImage> AttrIcon(TOMAttr& attr) {
  if (attr.IsRelation()) {
    std::unique_ptr<TKRImage> image =
        attr.ValueType ? TypeIcon(*attr.ValueType) : std::make_unique<TKRImage>();
    AddOverlay(*image, attr.IsRelationOut() ? "ref16" : "scroll", 400, 400, 600, 600);
    return image;
  }
  std::unique_ptr<TKRImage> image =
      attr.ValueType ? TypeIcon(*attr.ValueType) : std::make_unique<TKRImage>();
  for (int i = 0; i < image->FrameCount(); ++i) {
    TImagePart* part = image->GetFrame(i);
    // Scales an edge to 60% and moves it by 200, which centres the layer: 0 becomes 200 and 1000
    // becomes 800. Each layer is scaled alike, so layers of a composite icon keep their places
    // relative to one another.
    auto shrink = [](std::int32_t e) { return e * 600 / 1000 + 200; };
    part->Left = shrink(part->Left);
    part->Top = shrink(part->Top);
    part->Right = shrink(part->Right);
    part->Bottom = shrink(part->Bottom);
  }
  // Inserted only after the loop, so the background is not shrunk with the type's layers. It
  // becomes frame 0, ahead of all of them.
  std::unique_ptr<TKRImage> background = ImageOf("list");
  TImagePart* first = image->InsertFrame(0);
  first->Assign(*background->FirstFrame());
  return image;
}

// A main socket is captioned by the route of its connection, a constant by the text of its source
// functional. What cannot be told (no declaration, no constructor, no route, another kind) gives
// an empty caption rather than an error.
std::string SocketCaption(TOMSocket& socket) {
  if (!socket.Socket) return std::string();
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (socket.Socket->Kind == skMain) {
    if (!constructor) return std::string();
    TType* owner = socket.OwnerAttr.Owner.Type;
    if (socket.Socket->Vector != svIn) {
      // An outgoing socket has no connection of its own: the route its chain leads along.
      std::unique_ptr<TMetaRoute> route =
          constructor->BuildSocketRoute(socket.OwnerAttr.Owner.ID, socket.OwnerAttr.ID, socket.ID);
      return route ? GetMetaRouteText(owner, route.get()) : std::string();
    }
    std::unique_ptr<TSocketAddr> address = socket.ToSocketAddr();
    std::unique_ptr<TCustomSource> source = constructor->SourceEntityFor(*address);
    // The connection is a view into the object that source owns, so source has to live until the
    // route text has been made.
    auto* connection = dynamic_cast<TConnection*>(source.get());
    if (!connection) return std::string();
    static const char* const kActivity[] = {"активный| ", "полуактивный| ", "неактивный| "};
    // The bound check keeps the index inside the three-word table. Activity 1 gives "полуактивный|
    // " before the route text, while 3 or more gives the route text alone.
    const std::string prefix = connection->Activity < 3 ? kActivity[connection->Activity] : "";
    return prefix + GetMetaRouteText(owner, connection->Route.get());
  }
  if (socket.Socket->Kind == skConstant) {
    // A constant that yields an image has no caption, because its value is a picture and not text.
    if (YieldsImage(socket)) return std::string();
    std::string text;
    if (socket.Socket->SrcFunc) socket.Socket->SrcFunc->GetText(text);
    return text;
  }
  return std::string();
}

// The address a control keeps for an entity; nil for anything but an address or facade entity.
const TOMAddr* AddrOfEntity(TObject* entity) {
  if (auto* address = dynamic_cast<TOMAddr*>(entity)) return address;
  if (auto* facade = dynamic_cast<TOMEntity*>(entity)) return &facade->GetAddr();
  return nullptr;
}

// The number a numbered caption shows: a type's or attribute's own id, or the type id of a
// type or attribute address; 0 for anything else.
std::int32_t CaptionNumber(TObject* entity) {
  if (auto* type = dynamic_cast<TOMType*>(entity)) return type->ID;
  if (auto* attr = dynamic_cast<TOMAttr*>(entity)) return attr->ID;
  if (auto* address = dynamic_cast<TOMTypeAddr*>(entity)) {
    // The cast also accepts address classes derived from TOMTypeAddr, so the kind decides: an
    // address of another kind shows no number although it has an IDT.
    if (address->GetKind() == TOMTypeAddr::kKind || address->GetKind() == TOMAttrAddr::kKind)
      return address->IDT;
  }
  return 0;
}

TKRImageContainer* ImageContainerOf(TObject* control) {
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Image();
  if (auto* item = dynamic_cast<TKRTreeItem*>(control)) return item->GetImageContainer();
  RaiseError("Компонент не имеет иконки");
}

TKRTextContainer* TextContainerOf(TObject* control) {
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Text();
  if (auto* item = dynamic_cast<TKRTreeItem*>(control)) return item->GetTextContainer();
  RaiseError("Компонент не имеет иконки");
}

// Unlike the container lookups above, an unsuitable control gives nil here and raises nothing, so
// ControlEntityAddr can be asked about any object.
TObject* DataObjectOf(TObject* control) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) return panel->DataObject();
  if (auto* item = dynamic_cast<TKRCustomTreeItem*>(control)) return item->DataObject();
  return nullptr;
}

// Both the data object and the tag are written on every call, so a control reused for another
// entity keeps nothing of the previous one: an address sets the tag to 0, and a data source
// empties the data object. A nil entity is refused, as it is neither a data source nor an address.
void BindEntity(TObject* control, TObject* entity) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(control);
  auto* item = dynamic_cast<TKRCustomTreeItem*>(control);
  if (!panel && !item) RaiseError("Компонент не имеет иконки");
  std::unique_ptr<TObject> copy;
  std::intptr_t tag = 0;
  if (auto* source = dynamic_cast<TDataSourceDisplay*>(entity)) {
    // The data source is kept, not owned: the control only points at it.
    tag = reinterpret_cast<std::intptr_t>(source);
  } else if (const TOMAddr* address = AddrOfEntity(entity)) {
    // The control gets its own copy, so the caller's address or facade entity may go away while
    // the control still shows it.
    copy = CloneOMAddr(address);
  } else {
    RaiseError(kBadEntity);
  }
  if (panel) {
    panel->SetDataObject(std::move(copy));
    panel->Tag = tag;
  } else {
    item->SetDataObject(std::move(copy));
    item->Data = tag;
  }
}

// An address in text form is not resolved, so the form lookups built on this find no class for it
// and return nil.
TOMType* TypeOfClassAddr(const TOMTypeAddr& classAddr) {
  if (classAddr.IsText) return nullptr;
  return OMGlobal().TypeByAddr(classAddr);
}

// Any purpose other than 0, 1 or 2 lands on the select form; DefaultTypeForm rejects values
// outside 0 to 3 before it gets here.
TOMForm* PurposeForm(TOMType& type, int purpose) {
  switch (purpose) {
    case 0: return type.NewObjectForm();
    case 1: return type.ModifyForm();
    case 2: return type.ListForm();
    default: return type.SelectForm();
  }
}

// The default form of the purpose declared in the type or, depth first in ancestor order, in
// one of its ancestors. A type already searched (reached again through another ancestor, or
// listed twice by a damaged declaration) has nothing more to give, so each is searched once.
TOMForm* DeclaredDefaultForm(TOMType& type, int purpose, int depth, std::vector<TOMType*>& seen) {
  // The seen list is shared by the whole search and also stops cycles. If D has ancestors B and C,
  // both derived from A, the order is D, B, A, C, and A is skipped when reached again through C.
  // The depth limit bounds the recursion on very long chains.
  if (depth > 1000 || std::find(seen.begin(), seen.end(), &type) != seen.end()) return nullptr;
  seen.push_back(&type);
  if (TOMForm* form = PurposeForm(type, purpose)) return form;
  if (!type.Type) return nullptr;
  // Ancestors are numbered from 1. One that is missing or has no facade type is passed over, and
  // the search goes on with the next.
  for (int i = 1; i <= type.Type->Ancestors->Count(); ++i) {
    const TType* ancestor = type.Type->Ancestors->TypeAt(i);
    TOMType* facade = ancestor ? OMGlobal().TypeByIDT(ancestor->IDT) : nullptr;
    if (!facade) continue;
    if (TOMForm* form = DeclaredDefaultForm(*facade, purpose, depth + 1, seen)) return form;
  }
  return nullptr;
}

}  // namespace

bool SameAddr(const TOMAddr& a, const TOMAddr& b) {
  // The classes are compared first, so IsEqualTo is only asked about an address of the same
  // dynamic class.
  return typeid(a) == typeid(b) && a.IsEqualTo(b);
}

std::unique_ptr<TKRImage> TypeIcon(const TOMType& type) {
  if (type.Type && type.Type->Icon) return TKRImage::CreateFromCell(type.Type->Icon);
  return ImageOf(type.Type && type.Type->isAtom() ? "unit" : "classes");
}

std::unique_ptr<TKRImage> EntityIcon(TObject* entity) {
  if (!entity) return nullptr;
  // Must come before the facade lookup, since an address in text form is not resolved. Its icon
  // shows the kind where known, with a help mark; other kinds get the help mark alone.
  if (const TOMAddr* address = TextAddr(entity)) {
    switch (address->GetKind()) {
      case TOMTypeAddr::kKind: return ImageOf("classes:res>help");
      case TOMAttrAddr::kKind: return ImageOf("list:res>help");
      case TOMFormAddrOld::kKind: return ImageOf("form:res>help");
      default: return ImageOf("res>help");
    }
  }
  if (auto* source = dynamic_cast<TDataSourceDisplay*>(entity)) {
    std::unique_ptr<TKRImage> image;
    const TOMTypeAddr* classAddr = source->DisplayClassAddr();
    // The class address may be nil or invalid, and the class may be unknown or have no stored
    // icon. Each case falls through to the general "ds" picture, so there is always a base for the
    // list or object mark.
    if (TOMAddr::IsValid(classAddr)) {
      TOMType* type = OMGlobal().TypeByAddr(*classAddr);
      if (type && type->Type && type->Type->Icon)
        image = TKRImage::CreateFromCell(type->Type->Icon);
    }
    if (!image) image = ImageOf("ds");
    AddOverlay(*image, source->IsList() ? "scroll" : "object", 400, 400, 600, 600);
    return image;
  }
  TOMEntity* facade = FacadeEntityOf(entity);
  // An address that resolves to nothing raises here, whereas EntityCaption returns an error text
  // for it. A caller showing both should expect the icon to fail first.
  if (!facade) RaiseError(kBadEntity);
  if (auto* type = dynamic_cast<TOMType*>(facade)) return TypeIcon(*type);
  if (auto* form = dynamic_cast<TOMForm*>(facade)) {
    TFormDecl* decl = form->GetFormDecl();
    return decl ? FormIcon(*decl) : nullptr;
  }
  if (auto* attr = dynamic_cast<TOMAttr*>(facade)) return AttrIcon(*attr);
  if (auto* socket = dynamic_cast<TOMSocket*>(facade)) return SocketIcon(*socket);
  if (dynamic_cast<TOMGlobalVar*>(facade)) return ImageOf("globalvar");
  if (dynamic_cast<TOMLocalVar*>(facade)) return ImageOf("localvar");
  if (dynamic_cast<TOMRefVar*>(facade)) return ImageOf("refvar");
  RaiseError("Недопустимый тип сущности");
}

std::string EntityCaption(TObject* entity) {
  if (!entity) return std::string();
  if (const TOMAddr* address = TextAddr(entity)) return address->Text;
  if (auto* source = dynamic_cast<TDataSourceDisplay*>(entity)) return source->DisplayName();
  TOMEntity* facade = FacadeEntityOf(entity);
  // An address that no longer resolves is captioned with this text, so one dead reference in a
  // list does not stop the rest from being shown.
  if (!facade) return "<Ошибка>";
  if (auto* attr = dynamic_cast<TOMAttr*>(facade)) {
    // A given attribute address is captioned itself instead of the attribute it resolves to, so
    // the path it carries is kept. Only for a facade attribute is an address made, and that
    // temporary lives until the call ends.
    auto* address = dynamic_cast<TOMAttrAddr*>(entity);
    if (address && address->GetKind() == TOMAttrAddr::kKind) return AttrPathCaption(address);
    return AttrPathCaption(attr->AttrAddr().get());
  }
  if (auto* type = dynamic_cast<TOMType*>(facade)) return type->Type ? type->Type->Name : "";
  if (auto* form = dynamic_cast<TOMForm*>(facade)) {
    TFormDecl* decl = form->GetFormDecl();
    return decl ? FormCaption(form->OwnerType.ID, *decl) : std::string();
  }
  if (auto* socket = dynamic_cast<TOMSocket*>(facade)) return SocketCaption(*socket);
  if (auto* var = dynamic_cast<TOMCustomVar*>(facade)) return var->GetName();
  RaiseError("Недопустимая сущность");
}

// The parts run in the order icon, caption, address, and an error in one leaves the later ones
// undone. A nil entity clears the icon and caption, but with kShowAddr it raises in BindEntity.
// kShowNumber has no effect without kShowCaption.
void ShowEntityOnControl(TObject* control, TObject* entity, std::uint8_t flags) {
  if (flags & kShowIcon) {
    TKRImageContainer* container = ImageContainerOf(control);
    container->SetImage(EntityIcon(entity));
  }
  if (flags & kShowCaption) {
    TKRTextContainer* container = TextContainerOf(control);
    std::string caption = EntityCaption(entity);
    if (flags & kShowNumber) {
      const std::int32_t number = CaptionNumber(entity);
      // A type with id 12 named "Счет" shows as "12. Счет". Number 0 means the entity has none,
      // and the caption stays plain.
      if (number != 0) caption = plat::Format("%d. %s", {number, caption});
    }
    container->SetText(caption);
  }
  if (flags & kShowAddr) BindEntity(control, entity);
}

// An item bound to a data source gives nil, as only its tag is set. The result belongs to the
// control and lasts no longer than its data object.
TOMAddr* ControlEntityAddr(TObject* control) {
  TObject* object = DataObjectOf(control);
  if (auto* address = dynamic_cast<TOMAddr*>(object)) return address;
  if (auto* facade = dynamic_cast<TOMEntity*>(object)) return &facade->GetAddr();
  return nullptr;
}

// Only an address or a facade entity can be searched for. A data source raises, because items hold
// no address for it.
TKRCustomTreeItem* FindEntityTreeItem(TKRCustomTree& tree, TObject* entity) {
  const TOMAddr* address = AddrOfEntity(entity);
  if (!address) RaiseError("Неизвестный тип сущности");
  TKRTreeItemList* roots = tree.Items();
  if (!roots || roots->Count() == 0) return nullptr;
  // The items made so far first; a tree filled on demand then fills its branches on the way,
  // only those before the item.
  const auto find = [&](bool fill) -> TKRCustomTreeItem* {
    for (TKRCustomTreeItem* item = roots->GetItem(0); item; item = item->NextItem()) {
      const TOMAddr* held = ControlEntityAddr(item);
      if (held && SameAddr(*held, *address)) return item;
      // The branch is filled before the step to NextItem, so the walk goes on into the children
      // just made. A match returns earlier, which leaves the found item's own branch unfilled.
      if (fill) tree.FillBranch(item);
    }
    return nullptr;
  };
  if (TKRCustomTreeItem* found = find(false)) return found;
  return tree.OnFillBranch ? find(true) : nullptr;
}

// Class and report forms need a form kind of object or list; any other kind gives an empty address
// and so no icon. The remaining types ignore the kind.
std::string FormIconAddr(const TFormDecl& decl) {
  switch (decl.FormType) {
    case ftClass:
      return decl.FormKind == fkObject ? "form:object" : decl.FormKind == fkList ? "form:list2" : "";
    case ftReport:
      return decl.FormKind == fkObject ? "list:object" : decl.FormKind == fkList ? "list:list2" : "";
    case ftDesktop: return "desktop:";
    case ftConstructDesktop: return "desktop:classes";
    case ftConstruct: return "form:classes";
    case ftFolder: return "folder:";
    default: return "";
  }
}

std::unique_ptr<TKRImage> FormIcon(const TFormDecl& decl) { return ImageOf(FormIconAddr(decl)); }

// The form's own name wins. Otherwise the type and kind choose a pattern filled with the class
// name, so an unnamed list form of class "Счет" reads: Список класса "Счет". Combinations without
// a pattern, such as an unnamed desktop, give an empty string.
std::string FormCaption(std::int32_t idt, const TFormDecl& decl) {
  if (!decl.Name.empty()) return decl.Name;
  const char* format = nullptr;
  const bool object = decl.FormKind == fkObject, list = decl.FormKind == fkList;
  switch (decl.FormType) {
    case ftClass:
      format = object ? "Объект класса \"%s\"" : list ? "Список класса \"%s\"" : nullptr;
      break;
    case ftReport:
      format = object ? "Объектный отчет класса \"%s\""
                      : list ? "Списковый отчет класса \"%s\"" : nullptr;
      break;
    case ftConstruct:
      format = object || list ? "Конструкторская форма \"%s\"" : nullptr;
      break;
    case ftFolder:
      format = object ? "Объектная папка класса \"%s\""
                      : list ? "Списковая папка класса \"%s\"" : nullptr;
      break;
    default:
      break;
  }
  if (!format) return std::string();
  TOMType* type = OMGlobal().TypeByIDT(idt);
  // An unknown class leaves the quotes empty instead of failing.
  return plat::Format(format, {type && type->Type ? type->Type->Name : std::string()});
}

TOMForm* FindTypeForm(const TOMTypeAddr& classAddr, TFormType formType, TFormKind formKind) {
  TOMType* type = TypeOfClassAddr(classAddr);
  if (!type) return nullptr;
  // Forms are numbered from 1. Deleted forms and those without a declaration are skipped before
  // the filters, where ftNone and fkNone accept any value.
  for (int n = 1; n <= type->FormCount(); ++n) {
    TOMForm* form = type->FormAt(n);
    if (!form || form->IsDeleted()) continue;
    const TFormDecl* decl = form->GetFormDecl();
    if (!decl) continue;
    if (formType != ftNone && decl->FormType != formType) continue;
    if (formKind != fkNone && decl->FormKind != formKind) continue;
    return form;
  }
  return nullptr;
}

// Looks first for a form declared as default in the class or its ancestors, and only then takes
// the first class form of a fitting kind.
TOMForm* DefaultTypeForm(const TOMTypeAddr& classAddr, int purpose) {
  if (purpose < 0 || purpose > 3) return nullptr;
  TOMType* type = TypeOfClassAddr(classAddr);
  if (!type) return nullptr;
  std::vector<TOMType*> seen;
  if (TOMForm* form = DeclaredDefaultForm(*type, purpose, 0, seen)) {
    // A form declared for an ancestor shows in the class as inherited: prefer that one.
    if (&form->OwnerType != type) {
      // The class's own entry for the inherited form is found by the same GUID. If it is absent or
      // deleted, the ancestor's form is returned, so callers cannot assume that the form's
      // OwnerType is the class they asked about.
      if (TOMForm* own = type->FormByGUID(form->FormGUID); own && !own->IsDeleted()) return own;
    }
    return form;
  }
  // Purposes 0 and 1 work on one object and fall back to an object form; 2 and 3 fall back to a
  // list form.
  return FindTypeForm(classAddr, ftClass, purpose <= 1 ? fkObject : fkList);
}

std::unique_ptr<TOMFormAddr> CreateTypeForm(TOMType& type, std::string_view name,
                                            TFormType formType, TFormKind formKind) {
  // The declaration must be filled in before SaveDecl, which stores it. The result is an address
  // and not a facade form, so the caller has to look the form up.
  TFormModifier modifier(OMGlobal(), type.ID);
  modifier.Decl->Name = std::string(name);
  modifier.Decl->FormType = formType;
  modifier.Decl->FormKind = formKind;
  modifier.SaveDecl();
  return std::make_unique<TOMFormAddr>(type.ID, modifier.Decl->GUID);
}

std::unique_ptr<TCustomVal> GetObjectPathValue(const TOMDObjAddr& object,
                                               const TOMAttrAddr& address) {
  // The structure is made from the object's id for this call only; the reading itself is shared
  // with GetStructPathValue.
  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object.ObjectID());
  return GetStructPathValue(*value, address);
}

std::unique_ptr<TCustomVal> GetStructPathValue(TStructVal& object, const TOMAttrAddr& address) {
  std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(address);
  return ReadPathValue(object, *path, 0, nullptr, nullptr);
}

// Tests ancestry rather than equality, so a descendant class gets its ancestor's number. A nil
// class gives 0, the same as an unlisted one.
int AtomClassKind(const TClassInfo* atomClass) {
  if (!atomClass) return 0;
  if (atomClass->InheritsFrom(&TAtomString::ClassInfo())) return 1;
  if (atomClass->InheritsFrom(&TAtomFloat::ClassInfo())) return 2;
  if (atomClass->InheritsFrom(&TAtomDate::ClassInfo()) ||
      atomClass->InheritsFrom(&TAtomTime::ClassInfo()) ||
      atomClass->InheritsFrom(&TAtomEvent::ClassInfo()))
    return 3;
  return 0;
}

int TypeAtomClassKind(const TType* type) {
  return type ? AtomClassKind(type->Cached.AtomClass) : 0;
}

std::uint8_t ResultPhysFromFlags(std::uint8_t flags) {
  // Bits 0x80 and 0x20 work inverted: a set bit passes 0, a clear one passes 1. Flags 0x88 give
  // MakeValPhys(0, 1, vmInside, vcSimple), and flags 0 give MakeValPhys(1, 1, vmInside,
  // vcInterval).
  return MakeValPhys((flags & 0x80) ? 0 : 1, (flags & 0x20) ? 0 : 1, vmInside,
                     (flags & 0x08) ? vcSimple : vcInterval);
}

// Works only for skConstant sockets. It finds the functional the socket feeds and asks it for the
// type of the parameter numbered ParamNo. Each missing link gives nil, which YieldsImage treats as
// "not an image".
TOMType* SocketSourceType(TOMSocket& socket) {
  TSocket* declared = socket.Socket;
  TAttr* attr = socket.OwnerAttr.Attr;
  if (!declared || !attr || declared->Kind != skConstant) return nullptr;
  // The socket's source kind picks the attribute's initialising, calculating or limiting
  // functional; one the class's socket list marks inactive yields nothing.
  const std::uint8_t kind = declared->FuncKind;
  if (kind < 1 || kind > 3) return nullptr;
  if (attr->Sockets && (attr->Sockets->FlagsByIDS(socket.ID) & SocketInactiveFlag) != 0)
    return nullptr;
  const auto* incoming = dynamic_cast<const TIncomingFunc*>(attr->GetInFunc(kind));
  if (!incoming) return nullptr;
  // The point gives the functional its place in the owning attribute, which it needs to tell the
  // parameter's type. It is owned here and outlives the call that uses it.
  std::unique_ptr<TFuncPnt> point = socket.OwnerAttr.MakeFuncPnt(kind, 0);
  const TType* type = point ? incoming->GetTypeParamAttr(declared->ParamNo, *point) : nullptr;
  return type ? OMGlobal().TypeByIDT(type->IDT) : nullptr;
}

}  // namespace kr
