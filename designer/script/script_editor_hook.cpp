/*
 * Wraps a script editor panel in the interface through which other code asks for one, and
 * translates the given root, context and class address into the editor's fields.
 */
#include "designer/script/script_editor_hook.h"

#include "data/facade/om_global.h"
#include "designer/script/script_editor.h"
#include "metadata/addr/om_addr.h"
#include "script/core/script_context.h"
#include "storage/base/vfs.h"

namespace kr {

namespace {

class TScriptEditorHook : public TScriptTextEditor {
 public:
  explicit TScriptEditorHook(plat::TComponent* owner) : FEditor(new TScriptEditor(owner)) {}

  TKRPropPanelCustom* Control() const override { return FEditor; }

  // Call this before OpenScriptFile: a text panel takes the context and start class when it is
  // opened, so panels already open keep the earlier ones.
  void SetScriptRoot(TVFSRoot* root, plat::TObject* context,
                     const TOMTypeAddr* classAddr) override {
    FEditor->FileStore = root;
    // Null, or an object of another type, leaves the editor without a context.
    FEditor->ScriptContext = dynamic_cast<TContext*>(context);
    // A class the model no longer has gives no start class.
    TOMType* type = classAddr ? OMGlobal().TypeByIDT(classAddr->IDT) : nullptr;
    FEditor->ClassEntity = type ? type->Type : nullptr;
  }

  void OpenScriptFile(const std::string& path) override { FEditor->OpenScriptFile(path); }

 private:
  TScriptEditor* FEditor;  // owned by the owner given
};

}  // namespace

std::unique_ptr<TScriptTextEditor> MakeScriptTextEditor(plat::TComponent* owner) {
  return std::make_unique<TScriptEditorHook>(owner);
}

}  // namespace kr
