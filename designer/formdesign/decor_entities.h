// Decoration entities: the passive pieces a designer puts on a form beside the data-bound
// components (labels, panels, pictures, shapes). They show no object data, but each can be bound
// through its switches: caption (not the shape's), visibility and unlocked state. Nothing is
// stored beyond what the entity base and the control store; the designed text lives in memory.
#pragma once

#include <string>

#include "components/data/dp_prop.h"

namespace kr {

class TKRImagePanel;
class TKRShape;

// PlaceLabelNear sides.
inline constexpr int kLabelLeft = 0;
inline constexpr int kLabelAbove = 1;
inline constexpr int kLabelRight = 2;
inline constexpr int kLabelBelow = 3;

// The base of labels, panels and pictures: an image panel and the three switches.
class TDecorEntity : public TDPListEntity {
 public:
  KR_CLASS(TDecorEntity, TDPListEntity)

  explicit TDecorEntity(plat::TComponent* owner = nullptr);

  // The control; nil outside CreateView .. the view's end.
  TKRImagePanel* Panel() const;
  TDPProp* CaptionProp() const { return FCaptionProp; }
  TDPProp* VisibleProp() const { return FVisibleProp; }
  TDPProp* UnlockedProp() const { return FUnlockedProp; }
  // The text as the designer left it, kept while data drives the caption in run mode.
  const std::string& DesignedText() const { return FDesignedText; }

  // Sets the control's text as the designer's own (the clipboard's pasted text).
  void SetText(const std::string& text);
  // Sets the control's text unless the designer has set one (captions kept in step).
  void SetDefaultText(const std::string& text);

  void CreateView() override;
  void RefreshView() override;
  void PropChanged(TDPProp* prop) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRImagePanel* FPanel = nullptr;  // owned by the entity as a component
  TDPProp* FCaptionProp = nullptr;
  TDPProp* FVisibleProp = nullptr;
  TDPProp* FUnlockedProp = nullptr;
  std::string FDesignedText;
  // A bound value has replaced the designed text since run mode began.
  bool FCaptionOverridden = false;
};

// A label: a new one is 100 x 20 without a frame.
class TDecorLabel : public TDecorEntity {
 public:
  KR_CLASS(TDecorLabel, TDecorEntity)
  std::string GetKindCaption() override { return "Метка"; }
  using TDecorEntity::TDecorEntity;
  void CreateView() override;
};

// A panel: a design grid, a drag selects the controls inside; a new one has a sunken frame.
class TDecorPanel : public TDecorEntity {
 public:
  KR_CLASS(TDecorPanel, TDecorEntity)
  std::string GetKindCaption() override { return "Панель"; }
  using TDecorEntity::TDecorEntity;
  void CreateView() override;
  // Action mappers treat it like the container it stands in.
  int GetItemKind() const override;
};

// A picture.
class TDecorImage : public TDecorEntity {
 public:
  KR_CLASS(TDecorImage, TDecorEntity)
  std::string GetKindCaption() override { return "Изображение"; }
  using TDecorEntity::TDecorEntity;
};

// A shape: the shape control with the visibility and unlocked switches.
class TDecorShape : public TDPListEntity {
 public:
  KR_CLASS(TDecorShape, TDPListEntity)
  std::string GetKindCaption() override { return "Фигура"; }

  explicit TDecorShape(plat::TComponent* owner = nullptr);

  TKRShape* Shape() const { return FShape; }
  TDPProp* VisibleProp() const { return FVisibleProp; }
  TDPProp* UnlockedProp() const { return FUnlockedProp; }

  void CreateView() override;
  void RefreshView() override;
  void PropChanged(TDPProp* prop) override;
  int GetItemKind() const override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRShape* FShape = nullptr;  // owned by the entity as a component
  TDPProp* FVisibleProp = nullptr;
  TDPProp* FUnlockedProp = nullptr;
};

// A label with the text put beside the entity on the side (kLabelLeft .. kLabelBelow) under the
// entity's parent, linked to follow the entity, and shown.
TDecorLabel* PlaceLabelNear(TCustomScenarioEntity* entity, const std::string& text, int side);

// Puts the decoration classes in the entity class list (repeatable).
void RegisterDecorEntityClasses();

}  // namespace kr
