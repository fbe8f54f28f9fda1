/*
 * Turns a packed scheme into a stream of posts: one header per class, then one row per element of
 * the class's list. The scheme is copied and checked against the current declaration before the
 * first post, and the loops below rely on that check when they use addresses without testing them.
 * Values are read through the attribute paths and posted as text.
 */
#include "exchange/export/srv_export.h"

#include <memory>
#include <string>

#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "runtime/omui/entity_display.h"

namespace kr {

namespace {

// Frees a row tree that was not handed on.
struct TTreeHolder {
  PCellTree Tree = nullptr;
  ~TTreeHolder() { FreeCellTree(Tree); }
};

}  // namespace

void CheckExportScheme(TExportDataScheme& scheme, const TDeclaration& declaration) {
  // The shape comes first, since the loops below count and read records that must have the right
  // kinds.
  scheme.CheckShape();
  for (int r = 1; r <= scheme.ClassCount(); ++r) {
    const TOMTypeAddr* address = scheme.ClassAddr(r);
    // The number is looked up with HasIDT before TypeByIDT is asked. An address with a path
    // doesn't name the class itself and is refused.
    const bool known = address && address->PathCount() == 0 && declaration.Types &&
                       declaration.Types->HasIDT(address->IDT);
    const TType* type = known ? declaration.TypeByIDT(address->IDT) : nullptr;
    if (!type || !type->IsUserClass() || type->Deleted) {
      RaiseError(plat::Format("Схема экспорта: класс %d не является классом пользователя", {r}));
    }
    for (int a = 1; a <= scheme.AttrCount(r); ++a) {
      const TOMAttrAddr* attr = scheme.AttrAddr(r, a);
      const std::unique_ptr<TAttrAddr> meta = attr ? attr->ToAttrAddr() : nullptr;
      // An attribute that resolves but starts at another class is refused too, as the rows are
      // read from objects of this class.
      if (!meta || attr->IDT != type->IDT || !meta->ResolveAttr(declaration)) {
        RaiseError(plat::Format("Схема экспорта: атрибут %d класса %d не найден в классе", {a, r}));
      }
    }
  }
}

void ExportSchemeObjects(PConstCellTree packedScheme, const TExportPosts& posts) {
  if (CellKind(packedScheme) != kCellTree) RaiseError("Схема экспорта не является деревом ячеек");
  CheckCellTreeBlock(packedScheme, CellSize(packedScheme));
  TExportDataScheme scheme;
  // The scheme works on its own copy and frees it, so the caller's tree stays the caller's.
  scheme.SetTree(CopyCell(packedScheme));
  scheme.SetOwnsTree(true);
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const TDeclaration* declaration = engine.CurrentDeclaration();
  if (!declaration) RaiseError("Схема экспорта: нет текущей декларации");
  CheckExportScheme(scheme, *declaration);

  TReadBlock block(engine);
  for (int r = 1; r <= scheme.ClassCount(); ++r) {
    const TType& type = *declaration->TypeByIDT(scheme.ClassAddr(r)->IDT);
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    // A class without a list still gets its header, with a count of 0.
    const int count = list ? ListCount(*list) : 0;
    posts.ClassHeader(r, count);
    const int attrs = scheme.AttrCount(r);
    for (int position = 0; position < count; ++position) {
      TListItem item = ListElement(*list, position);
      auto* object = dynamic_cast<TAtomDataAddr*>(item.Value.get());
      TObjMaker row(TObjMaker::CreateNew);
      // An element that is no object address still yields a row, with empty texts, so the number
      // of rows matches the count in the header.
      std::unique_ptr<TStructVal> value = object ? TStructVal::CreateByAddr(*object) : nullptr;
      for (int a = 1; a <= attrs; ++a) {
        std::string text;
        if (value) {
          std::unique_ptr<TCustomVal> read = GetStructPathValue(*value, *scheme.AttrAddr(r, a));
          text = TCustomVal::GetText(read.get());
        }
        row.WriteString(a, text);
      }
      TTreeHolder packed{row.DetachTree(true)};
      // The holder is emptied as the argument is formed, so the tree belongs to the callee from
      // the call on and isn't freed twice.
      posts.Row(std::exchange(packed.Tree, nullptr), position);
    }
  }
}

}  // namespace kr
