// The image dialogs on the headless back end: an 800 x 600 desktop that is the application's main
// form, a registry file in a temporary folder with the "sys" and "col" stores registered, pictures
// written straight into the stores, and a script that answers the modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/registry/registry.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/temp_folder.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"

namespace kr::test {

class ImageDialogTest : public TempFolderTest {
 protected:
  static constexpr std::int32_t kCol = 3;

  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{800, 600});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Desktop = ShowMainDesktop(800, 600, nullptr, false);
    Script.Install();
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < kCol || !man.GetStore(kCol)) RegisterRegistryImageStores();
    Run();
  }
  void TearDown() override {
    Desktop.reset();
    plat::Application().MainForm = nullptr;
    FormManager().SetAppActive(true);
    plat::Application().Finalize();
    plat::UseTestFont(false);
    CloseRegistryFile();
    TempFolderTest::TearDown();
  }

  void Run() { plat::Application().ProcessMessages(); }
  void Advance(std::uint32_t ms) {
    Clock->Advance(ms);
    Run();
  }
  TImageCustomStore& Col() { return *ImageMan().GetStore(kCol); }

  // A name no earlier test of this process used: the image caches live as long as the process.
  static std::string Unique(const std::string& stem) {
    static int counter = 0;
    return stem + std::to_string(++counter);
  }
  void PutPicture(const std::string& name, const TBitmapSpec& spec = {}) {
    TCellHolder cell = MakeSolidCell(spec, Bgra(10, 20, 30, 255));
    Col().WriteImage(cell.get(), name);
  }

  // A browser on the desktop restricted to the stores, shown without a modal run.
  std::unique_ptr<TKRImageDialog> OpenBrowser(std::initializer_list<std::int32_t> stores) {
    auto dialog = std::make_unique<TKRImageDialog>();
    for (std::int32_t store : stores) dialog->AddStoreIndex(store);
    dialog->SetParent(Desktop.get());
    dialog->SetLayoutVisible(true);
    Run();
    return dialog;
  }

  // The form of the class that runs modally now; nullptr when none.
  template <class T>
  static T* ModalForm() {
    return ModalFormOf<T>();
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
};

}  // namespace kr::test
