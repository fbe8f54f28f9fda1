// The property adapters of what a designer sees of an entity's control: position and size,
// background, frame and framed sides, transparency, anchors, skin style, text and font, image,
// and the figure of a shape. Each works on the control of a selected scenario entity (a control
// of the library or an item of a report page) and says by the entity's design-menu kind which
// entities it takes; none is exclusive. Entities of constructor forms (kind 1) get none of them.
//
//   TBaseCtlVisualPropAdapter        panels and report items outside kind 1: size, position,
//                                    background, frame, sides, transparency
//   TImageTextCtlVisualPropAdapter   image panels, report labels, grid header columns outside
//                                    kind 1: the fifteen text-container properties
//   TDesignPanelPropAdapter          panels outside kind 1: the window anchors and the style
//   TImagePropAdapter                image panels and grid header columns outside kind 1: the
//                                    picture, its border and its scaling
//   TReportPanelPropAdapter          report items of report pages (kind 3): their anchors
//   TShapeDecorPropAdapter           shapes of designed forms (kind 2): the figure
//
// A UID names one property in every adapter that offers it, so a selection of a panel and a
// report item shares the size and frame but keeps the two kinds of anchors apart.
#pragma once

#include <cstdint>
#include <memory>

#include "components/base/com_props.h"
#include "designer/properties/text_container_props.h"

namespace kr {

class TCPropBoolean;
class TCPropColor;
class TCPropEnum;
class TCPropFrameStyle;
class TCPropImage;
class TCPropInteger;
class TKRImageContainer;
class TKRTextContainer;
class TScenarioEntity;

// The UIDs of the adapters' properties.
namespace visualuid {
inline constexpr const char* kTransparent = "CE2D29AF832442C384A9ACD7DA542A68";
inline constexpr const char* kBackColor = "3718E3D2CC1D4FA5AD8E9068F0A681BB";
inline constexpr const char* kLeft = "23066B53D88541A2A0B1B0A4BA9474A1";
inline constexpr const char* kTop = "3A2FBF118EC74FF695A676C01466C50C";
inline constexpr const char* kWidth = "13BAAA249B164C06A18DACB6D83133D2";
inline constexpr const char* kHeight = "468FE877B9BC42F0B735911492AA8118";
inline constexpr const char* kFrameColor = "77CC581DA18C456D96BEBB05F3D80F28";
inline constexpr const char* kFrameStyle = "6335DED11F624F97AA03A58BF736D16D";
inline constexpr const char* kFrameWidth = "329160C009D849B28C29B03E45194C56";
inline constexpr const char* kSideLeft = "89981EE0E0534BCDBE754A2EEBDC4593";
inline constexpr const char* kSideRight = "696CD7295A5E4B83B247B693368BC37B";
inline constexpr const char* kSideTop = "26D9109D050744288B424B88BB71CE34";
inline constexpr const char* kSideBottom = "C435826A7CAF4B88B85B9083877A6D97";

inline constexpr const char* kAnchorLeft = "8675EFB9AA4841139F43D787DF17F3E0";
inline constexpr const char* kAnchorTop = "2CB246EC61C24B5BA1F5710BDEFA986F";
inline constexpr const char* kAnchorRight = "7C71639413434AF0A12B7FC54BC9A1AF";
inline constexpr const char* kAnchorBottom = "CFB71975CEA64F65A604CA0FFECD6026";
inline constexpr const char* kSkinStyle = "CAD03B35530046D08FCC07F23DD8AB9A";

inline constexpr const char* kImage = "65CAF62EE9274C9783119BBAAF4B4E12";
inline constexpr const char* kImageBorder = "1AF4950F8B2E44D781F0AE16EE2B087C";
inline constexpr const char* kImageStretch = "177D6C41E6184912BDA5D98AED3815D4";
inline constexpr const char* kImageProportional = "8472F26A1E294F5B9CA3A5D64FD05844";

inline constexpr const char* kReportAnchorLeft = "38BD7612350C424EA46D79964073CFDF";
inline constexpr const char* kReportAnchorTop = "D6A43C0D85B64FCFBC871EAF55A741A7";
inline constexpr const char* kReportAnchorRight = "7FD08A74EFCB4AE4BCEAC412E0590FDA";
inline constexpr const char* kReportAnchorBottom = "F54F80BA714545218270703C92C90E42";

inline constexpr const char* kShapeType = "E3614A264F654C26BBA0AFBD4EFD583F";
inline constexpr const char* kShapeGradient = "2D6603FDA79E447CAB5461958079173D";
inline constexpr const char* kShapeColor = "A639B3F2C5B54C3E9F2E9EDDEC7204F1";
inline constexpr const char* kShapeColor2 = "9FF254BF893D46F1A07F690C4133D776";
inline constexpr const char* kShapeTransparency = "7DB67C3144E34366B112860F87F8ED7E";
inline constexpr const char* kShapeTransparency2 = "1CFA7A7384BB4296893A60C63D63B77C";
inline constexpr const char* kShapeRoundSize = "3F8225C2A07B4E55B614F86DF79AB30B";
inline constexpr const char* kShapeAntialiased = "3BA2BCC0735247A7810F88D058C12FE3";
}  // namespace visualuid

// The scenario entity of an object and its design-menu kind; nil (kind 0) for another object.
TScenarioEntity* AsVisualEntity(TObject* object);
// The control of the adapted object when it is a scenario entity; nil otherwise.
TObject* VisualControlOf(TObject* object);

// Size, position, background, frame, framed sides and transparency of a panel or a report item.
class TBaseCtlVisualPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TBaseCtlVisualPropAdapter, comprops::TComPropAdapter)
  TBaseCtlVisualPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  // A scenario entity outside kind 1 whose control is a panel or a report item.
  bool Accepts(TObject* object) const override;

 private:
  TCPropBoolean* FTransparent;
  TCPropColor* FBackColor;
  TCPropInteger* FLeft;
  TCPropInteger* FTop;
  TCPropInteger* FWidth;
  TCPropInteger* FHeight;
  TCPropColor* FFrameColor;
  TCPropFrameStyle* FFrameStyle;
  TCPropInteger* FFrameWidth;
  TCPropBoolean* FSides[4];  // left, right, top, bottom
};

// The base of adapters that expose a text container through all fifteen properties of the text
// group, in "Визуальные\Текст" without a UID prefix.
class TTextConteinerVisualPropAdapterCustom : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTextConteinerVisualPropAdapterCustom, comprops::TComPropAdapter)
  TTextConteinerVisualPropAdapterCustom();
  ~TTextConteinerVisualPropAdapterCustom() override;

  const TTextContainerProps& TextProps() const { return *FTextProps; }
  // The group's property into and out of the entity's text container; nothing without an
  // entity or a container.
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;

 protected:
  // The text container of the adapted entity; nil when it has none.
  virtual TKRTextContainer* TextContainer() const = 0;

 private:
  std::unique_ptr<TTextContainerProps> FTextProps;
};

// The text and font of an image panel, a report label or a grid header column.
class TImageTextCtlVisualPropAdapter : public TTextConteinerVisualPropAdapterCustom {
 public:
  KR_CLASS(TImageTextCtlVisualPropAdapter, TTextConteinerVisualPropAdapterCustom)
  TImageTextCtlVisualPropAdapter() = default;
  bool Accepts(TObject* object) const override;

 protected:
  TKRTextContainer* TextContainer() const override;
};

// The window anchors of a panel and its skin style ("Оформление", skin kinds 0 to 11).
class TDesignPanelPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDesignPanelPropAdapter, comprops::TComPropAdapter)
  TDesignPanelPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropBoolean* FAnchors[4];  // left, top, right, bottom
  TCPropEnum* FStyle;
};

// The picture of an image panel or of a grid header column (its first left icon, made when
// needed), its border width and its scaling.
class TImagePropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TImagePropAdapter, comprops::TComPropAdapter)
  TImagePropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TKRImageContainer* Container() const;
  TCPropImage* FImage;
  TCPropInteger* FBorder;
  TCPropBoolean* FStretch;
  TCPropBoolean* FProportional;
};

// The anchors of a report item on a report page.
class TReportPanelPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TReportPanelPropAdapter, comprops::TComPropAdapter)
  TReportPanelPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropBoolean* FAnchors[4];  // bits 0 to 3: left, top, right, bottom
};

// The figure of a decoration shape on a designed form.
class TShapeDecorPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TShapeDecorPropAdapter, comprops::TComPropAdapter)
  TShapeDecorPropAdapter();

  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropEnum* FType;
  TCPropEnum* FGradient;
  TCPropColor* FColor;
  TCPropColor* FColor2;
  TCPropInteger* FTransparency;
  TCPropInteger* FTransparency2;
  TCPropInteger* FRoundSize;
  TCPropBoolean* FAntialiased;
};

// Registers the six adapters with the manager; a class registered already stays as it is.
void RegisterVisualPropAdapters(comprops::TPropMan& manager);

}  // namespace kr
