// The list of text reports: repeats its content once for every row of its data source's report
// selection. It holds elements (every row written on the line where it stands) or lines (every
// row written as lines of its own); it writes nothing of its own, not even between rows.
#pragma once

#include <string>

#include "reporting/text/text_page.h"

namespace kr {

class TRepTextListCustom : public TRepTextLineElement, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextListCustom, TRepTextLineElement)

  explicit TRepTextListCustom(plat::TComponent* owner = nullptr);
  // The children go before the entity.
  ~TRepTextListCustom() override;

  // Without fixed masters a fresh report selection is asked of the server; then the children
  // are printed for every row made current. A list without a data source writes nothing.
  void Print(TRTPrintContextCustom& context) override;

  int GetContainerKind() const override { return kTextReportContainerKind; }
  int GetItemKind() const override { return kTextListItemKind; }
};

class TRepTextList : public TRepTextListCustom {
 public:
  KR_CLASS(TRepTextList, TRepTextListCustom)

  explicit TRepTextList(plat::TComponent* owner = nullptr);
  // The children go first (the block's realignment held meanwhile), then the block.
  ~TRepTextList() override;

  TRepTextListCtl* Control() const { return FControl; }
  // With a data source: `Список "<its name>"` and its icon; without: "Список" and "list". The
  // hint, the header's text and image; the canvas lays the block out again.
  void UpdateCaption();

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  std::string GetKindCaption() override { return "Список"; }

 private:
  void FreeControl();

  TRepTextListCtl* FControl = nullptr;
};

// The page, line, label and list classes in the entity class list (repeatable).
void RegisterTextReportClasses();

}  // namespace kr
