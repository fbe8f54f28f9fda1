// The statistics window of the image caches.
#include "ui/controls/edit.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/images/image_cache.h"

namespace kr {

namespace {

// The field goes into the current layout, so the caller must have opened one.
TKREdit* AddReadOnlyField(const std::string& caption) {
  TKREdit* field = LayoutAddEdit(caption, ckLeft);
  field->SetOptions(field->Options() | poReadOnly);
  return field;
}

}  // namespace

TCacheInfoPanel::TCacheInfoPanel(plat::TComponent* owner, const std::string& caption,
                                 TCustomCache* cache)
    : TKRGroupBox(owner), FCache(cache) {
  Caption().SetText(caption);
  // LayoutBegin makes this panel's layout current; the saver brings the caller's back when the
  // constructor ends, so later controls do not land in this group box.
  TLayoutSaver saved;
  LayoutBegin(this, loVertical, 5, -1);
  FUsed = AddReadOnlyField("Объекты");
  FLocked = AddReadOnlyField("Открыто");
  FSize = AddReadOnlyField("Память (байт)");
}

// Without a cache the fields stay as they are.
void TCacheInfoPanel::Refresh() {
  if (!FCache) return;
  FUsed->SetTextSilently(std::to_string(FCache->UsedCount()));
  FLocked->SetTextSilently(std::to_string(FCache->LockCount()));
  FSize->SetTextSilently(std::to_string(FCache->TotalSize()));
}

TKRImageStateDialog::TKRImageStateDialog(plat::TComponent* owner) : TKRForm(owner) {
  GetIcon()->SetImageAddr("res>help");
  GetCaption()->SetText("Статистика изображений");
  {
    TLayoutSaver saved;
    TKRLayout* window = LayoutBegin(GetChildHost(), loVertical, -1, -1);
    LayoutBeginNested(loHorizontal, 0, -1);
    // The cast holds because the factory creates exactly this type.
    FSource = static_cast<TCacheInfoPanel*>(LayoutAddControl([](plat::TComponent* o) {
      return new TCacheInfoPanel(o, "КЭШ источников", &ImageMan().SourceCache());
    }));
    FModify = static_cast<TCacheInfoPanel*>(LayoutAddControl([](plat::TComponent* o) {
      return new TCacheInfoPanel(o, "КЭШ модификаций", &ImageMan().ModifyCache());
    }));
    // The nested row is still current here; without the step back to the window's layout the field
    // would become a third column beside the two panels.
    SetCurrentLayout(window);
    FLive = AddReadOnlyField("Открыто в данный момент");
  }
  SetOptions(Options() | poSizableEdges);
  FitToPreferredSize();
  FTimer = std::make_unique<plat::TTimer>();
  FTimer->SetInterval(1000);
  FTimer->OnTimer = [this](TObject*) { Refresh(); };
  FTimer->SetEnabled(true);
  // The first tick comes only after a full interval, so the fields are filled once by hand.
  Refresh();
}

// The timer's callback uses this dialog and its fields, so it is destroyed before the rest.
TKRImageStateDialog::~TKRImageStateDialog() { FTimer.reset(); }

void TKRImageStateDialog::Refresh() {
  FLive->SetTextSilently(std::to_string(ImageMan().LiveImages));
  FSource->Refresh();
  FModify->Refresh();
}

}  // namespace kr
