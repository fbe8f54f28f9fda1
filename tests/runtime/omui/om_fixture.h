// The object-model user interface tests: the small object model of om_model.h with the
// process's facade (OMGlobal) opened on it, a form store in the test's temporary folder, the
// headless window layer with the test font, the "sys" image store registered, and
//   a picture of "Клиент" (a stored image holding a bitmap of its own);
//   forms of "Клиент": "Карточка" (ftClass, fkObject), an unnamed ftClass fkList form, an
//   unnamed ftReport fkObject form, a deleted "Старая" (ftClass, fkObject); of "ВИП-клиент": an
//   unnamed desktop;
//   variables: 1 global "Курс" (number), 2 local "Счетчик" (of "Клиент"), 3 a reference to 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/utils.h"
#include "foundation/cells/values.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "trees/tree_pictures.h"
#include "ui/images/image.h"
#include "om_model.h"

namespace kr::test {

// The object-model address a value cell holds (nil when it holds none), owned by the caller.
inline std::unique_ptr<TOMAddr> AddrFromCell(PConstCell cell) {
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  auto* address = dynamic_cast<TOMAddr*>(value.get());
  if (!address) return nullptr;
  value.release();
  return std::unique_ptr<TOMAddr>(address);
}

class OmTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{320, 240});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
    Pictures = std::make_unique<TTreePictures>(Path("kr.krr"));
    SetClassPicture();
    Global().OpenWithStore(Model.mc.get(), 0, "", Path("Scenario.stg"), Path("Forms"));
    MakeForms();
    MakeVars();
  }
  void TearDown() override {
    Global().Close();
    Pictures.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  static TOMGlobal& Global() { return OMGlobal(); }
  TOMType& Type(std::int32_t idt) {
    TOMType* type = Global().TypeByIDT(idt);
    if (!type) throw std::runtime_error("no type " + std::to_string(idt));
    return *type;
  }
  TOMAttr& Attr(std::int32_t idt, std::int32_t ida) {
    TOMAttr* attr = Type(idt).AttrByIDA(ida);
    if (!attr) throw std::runtime_error("no attribute " + std::to_string(ida));
    return *attr;
  }
  TOMForm& Form(std::int32_t idt, const TGUID& guid) {
    TOMForm* form = Type(idt).FormByGUID(guid);
    if (!form) throw std::runtime_error("no form");
    return *form;
  }
  // A new form of the type in the active configuration.
  TGUID NewForm(std::int32_t idt, const std::string& name, TFormType type, TFormKind kind,
                double created) {
    TFormModifier modifier(Global(), idt);
    modifier.Decl->Name = name;
    modifier.Decl->FormType = type;
    modifier.Decl->FormKind = kind;
    modifier.Decl->Created = created;
    modifier.SaveDecl();
    return modifier.Decl->GUID;
  }

  TOmModel Model;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TTreePictures> Pictures;
  TGUID CardForm, ListForm, ReportForm, OldForm, VipDesktop;

 private:
  // A stored image cell (kind 13) holding a small bitmap of its own; kept in the stored record.
  void SetClassPicture() {
    TKRImage picture;
    picture.AddFrame()->LoadFromCell(
        MakeBitmapCell({.Width = 5, .Height = 3}, [](auto, auto, auto) { return 0xFF00FF00u; })
            .get());
    Model.Decl().TypeByIDT(Model.Client)->Icon = picture.SaveToCell().release();
    Model.keeper.Save(Model.Decl());
  }
  void MakeForms() {
    CardForm = NewForm(Model.Client, "Карточка", ftClass, fkObject, 100);
    ListForm = NewForm(Model.Client, "", ftClass, fkList, 101);
    ReportForm = NewForm(Model.Client, "", ftReport, fkObject, 102);
    OldForm = NewForm(Model.Client, "Старая", ftClass, fkObject, 99);
    Form(Model.Client, OldForm).Delete();
    VipDesktop = NewForm(Model.Vip, "", ftDesktop, fkNone, 103);
    Global().ResetFormCaches();
  }
  void MakeVars() {
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Курс";
    rate->VarTypeID = 14;
    auto counter = std::make_unique<TOMLocalVar>();
    counter->Name = "Счетчик";
    counter->VarTypeID = Model.Client;
    auto ref = std::make_unique<TOMRefVar>();
    ref->TargetID = 1;
    Global().AddVar(std::move(rate));
    Global().AddVar(std::move(counter));
    Global().AddVar(std::move(ref));
    Global().SaveVars();
    Global().LoadVars();
  }
};

}  // namespace kr::test
