// How every list, tree, dialog and data part shows an object-model entity: its icon, its caption,
// putting it on an image panel or tree item in one call, finding the tree item that shows it, and
// the forms of a class. An "entity" is an object-model address (TOMAddr family), a facade entity
// (type, attribute, form, socket, variable) or a data source (TDataSourceDisplay). Addresses are
// resolved through the process's facade (OMGlobal()); an address in text form is shown by its
// stored text and never resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "metadata/addr/om_addr.h"
#include "platform/object.h"
#include "runtime/omui/attr_path.h"
#include "storage/forms/form_declarations.h"

namespace kr {

using TObject = plat::TObject;
class TClassInfo;
class TCustomVal;
class TKRCustomTree;
class TKRCustomTreeItem;
class TKRImage;
class TOMForm;
class TOMSocket;
class TOMType;
class TStructVal;
class TType;

// ShowEntityOnControl flags.
constexpr std::uint8_t kShowIcon = 1;
constexpr std::uint8_t kShowCaption = 2;
constexpr std::uint8_t kShowAddr = 4;
constexpr std::uint8_t kShowNumber = 8;

// A new image owned by the caller; nil for nil and for entities without an icon.
std::unique_ptr<TKRImage> EntityIcon(TObject* entity);
std::string EntityCaption(TObject* entity);
// Flags: kShowIcon, kShowCaption (with kShowNumber "%d. %s"), kShowAddr. The control is an image
// panel or a tree item.
void ShowEntityOnControl(TObject* control, TObject* entity, std::uint8_t flags);
// The address a panel or tree item holds (not owned by the caller), or nil.
TOMAddr* ControlEntityAddr(TObject* control);
// Two addresses of one kind naming one entity.
bool SameAddr(const TOMAddr& a, const TOMAddr& b);
// Depth first, each item before its children; nil when no item holds the entity's address.
TKRCustomTreeItem* FindEntityTreeItem(TKRCustomTree& tree, TObject* entity);

// The image address of a form's icon by form type and kind; empty when the form has none.
std::string FormIconAddr(const TFormDecl& decl);
// Nil when the form type and kind give no icon.
std::unique_ptr<TKRImage> FormIcon(const TFormDecl& decl);
std::string FormCaption(std::int32_t idt, const TFormDecl& decl);
// The type's stored picture, else "unit" for atomic, enumeration and unbounded types and
// "classes" for the others.
std::unique_ptr<TKRImage> TypeIcon(const TOMType& type);

// The class's forms in their sorted order: the first not deleted one of the form type and kind
// (0 any).
TOMForm* FindTypeForm(const TOMTypeAddr& classAddr, TFormType formType, TFormKind formKind);
// Purpose 0 new object, 1 modify, 2 list, 3 select; nil for other purposes.
TOMForm* DefaultTypeForm(const TOMTypeAddr& classAddr, int purpose);
// A new form declaration saved in the active form configuration; the new form's address.
std::unique_ptr<TOMFormAddr> CreateTypeForm(TOMType& type, std::string_view name,
                                            TFormType formType, TFormKind formKind);

// The value at the attribute path of the object (in the calling thread's session of data).
std::unique_ptr<TCustomVal> GetObjectPathValue(const TOMDObjAddr& object,
                                               const TOMAttrAddr& address);
std::unique_ptr<TCustomVal> GetStructPathValue(TStructVal& object, const TOMAttrAddr& address);

// 1 string, 2 float, 3 date, time or event class (each with descendants), 0 otherwise.
int AtomClassKind(const TClassInfo* atomClass);
int TypeAtomClassKind(const TType* type);
// The value physics of a functional's result from its flags byte.
std::uint8_t ResultPhysFromFlags(std::uint8_t flags);
// The type a value-source socket yields; nil when it cannot be told.
TOMType* SocketSourceType(TOMSocket& socket);

}  // namespace kr
