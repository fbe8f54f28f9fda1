// The designer's identities of the visual settings that the panel base and report items share:
// one UID names the same property in every class whose field table carries it (see the field
// tables of platform/published.h). Captions that begin with "%NN " order the property inside its
// category.
#pragma once

#include "platform/published.h"

namespace kr {

inline constexpr plat::TPropIdentity kPropTransparent{"CE2D29AF832442C384A9ACD7DA542A68",
                                                      "Визуальные", "Прозрачный фон"};
inline constexpr plat::TPropIdentity kPropBackColor{"3718E3D2CC1D4FA5AD8E9068F0A681BB",
                                                    "Визуальные", "Цвет фона"};
inline constexpr plat::TPropIdentity kPropFrameColor{"77CC581DA18C456D96BEBB05F3D80F28",
                                                     "Визуальные\\Рамка", "%01 Цвет рамки"};
inline constexpr plat::TPropIdentity kPropFrameStyle{"6335DED11F624F97AA03A58BF736D16D",
                                                     "Визуальные\\Рамка", "%02 Стиль рамки"};
inline constexpr plat::TPropIdentity kPropFrameWidth{"329160C009D849B28C29B03E45194C56",
                                                     "Визуальные\\Рамка", "%03 Ширина рамки"};

}  // namespace kr
