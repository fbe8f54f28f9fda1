// The example's data stage: its classes, then its objects, each made only when the store lacks
// it. The model is one alteration (it is stored whole or not at all); categories are made in one
// transaction; products in transactions of a few, each product found by its name first, so a
// stopped start goes on where it stopped.
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/image_type.h"

namespace kr {

namespace {

using namespace example;

// Standard types (metadata/constructor/standard_types.h) and the superclass's link to the
// lists of each class's objects.
constexpr std::int32_t kLogicType = 4, kStringType = 10, kDateType = 11, kNumberType = 15;
constexpr std::int32_t kSuperclass = 30, kSuperObjectLink = 4;
// Products per transaction: a transaction's new objects stay few.
constexpr int kProductsPerBlock = 12;

struct TLeaf {
  const char* Category;
  std::array<const char*, 6> Names;
  std::array<const char*, 3> Sizes;
};

// The categories that hold products and what they hold; a product is a name with a size. A
// category that has sub-categories holds products of its own too, so that every category the
// tree shows, the first one chosen at the start included, has rows.
const std::array<TLeaf, 6>& Leaves() {
  static const std::array<TLeaf, 6> leaves{{
      {"Продукты",
       {"Гречка", "Рис", "Пшено", "Мука", "Сахар", "Соль"},
       {" 0,5 кг", " 1 кг", " 2 кг"}},
      {"Молочные",
       {"Молоко", "Кефир", "Сметана", "Творог", "Йогурт", "Ряженка"},
       {" 1,5%", " 2,5%", " 3,2%"}},
      {"Хлеб и выпечка",
       {"Хлеб белый", "Хлеб ржаной", "Батон", "Булочка с маком", "Сушки", "Пряники"},
       {" 300 г", " 500 г", " 700 г"}},
      {"Напитки",
       {"Вода питьевая", "Вода минеральная", "Вода газированная", "Вода детская", "Лимонад",
        "Квас"},
       {" 0,5 л", " 1,5 л", " 5 л"}},
      {"Соки",
       {"Сок яблочный", "Сок апельсиновый", "Сок томатный", "Сок вишневый", "Морс клюквенный",
        "Нектар персиковый"},
       {" 0,2 л", " 1 л", " 2 л"}},
      {"Хозтовары",
       {"Мыло", "Губка", "Салфетки", "Порошок стиральный", "Средство для посуды", "Пакеты"},
       {" (1 шт.)", " (набор)", " (упаковка)"}},
  }};
  return leaves;
}

// The example's classes and attributes as the store numbers them; zeros when it has none.
struct TModel {
  std::int32_t Category = 0, Product = 0;
  std::int32_t CategoryName = 0, CategoryParent = 0, CategoryChildren = 0, CategoryProducts = 0;
  std::int32_t ProductName = 0, ProductCategory = 0, ProductPrice = 0, ProductArrival = 0,
               ProductInStock = 0, ProductPicture = 0;
};

std::int32_t AttrOf(const TType* type, const char* name) {
  const TAttr* attr = type ? type->AttrByName(name) : nullptr;
  return attr ? attr->IDA : 0;
}

TModel FindModel(const TDeclaration& decl) {
  TModel model;
  const TType* category = decl.Types->TypeByName(kCategoryClass);
  const TType* product = decl.Types->TypeByName(kProductClass);
  model.Category = category ? category->IDT : 0;
  model.Product = product ? product->IDT : 0;
  model.CategoryName = AttrOf(category, kCategoryName);
  model.CategoryParent = AttrOf(category, kCategoryParent);
  model.CategoryChildren = AttrOf(category, kCategoryChildren);
  model.CategoryProducts = AttrOf(category, kCategoryProducts);
  model.ProductName = AttrOf(product, kProductName);
  model.ProductCategory = AttrOf(product, kProductCategory);
  model.ProductPrice = AttrOf(product, kProductPrice);
  model.ProductArrival = AttrOf(product, kProductArrival);
  model.ProductInStock = AttrOf(product, kProductInStock);
  model.ProductPicture = AttrOf(product, kProductPicture);
  return model;
}

bool Complete(const TModel& m) {
  for (std::int32_t id : {m.Category, m.Product, m.CategoryName, m.CategoryParent,
                          m.CategoryChildren, m.CategoryProducts, m.ProductName, m.ProductCategory,
                          m.ProductPrice, m.ProductArrival, m.ProductInStock, m.ProductPicture}) {
    if (id == 0) return false;
  }
  return true;
}

// A sorting of a list by one attribute of its elements: a click on the column's header asks
// the server for it.
void AddSorting(TMetaConstructor& constructor, std::int32_t idt, std::int32_t listIDA,
                std::int32_t keyIDA) {
  auto sorting = TSorting::CreateNew(&constructor, std::make_unique<TAttrAddr>(idt, listIDA));
  sorting->KeyRoute = std::make_unique<TMetaRoute>(keyIDA, 0, 0, 0);
  sorting->Save();
}

// The constructor's model applied to the store's data.
TModel ApplyModel(TMetaConstructor& constructor) {
  PCellTree record = TomDeclarationKeeper::SaveToRecord(*constructor.GetDeclaration());
  try {
    QApplyNewMeta(GlobalTransactionEngine(), record);
  } catch (...) {
    FreeCellAndNil(record);
    throw;
  }
  FreeCellAndNil(record);
  TModel made = FindModel(*GlobalTransactionEngine().CurrentDeclaration());
  if (!Complete(made)) RaiseError("Классы примера не сохранены: пример не построен");
  return made;
}

// The classes, in one alteration that is stored whole.
TModel MakeModel() {
  TMetaConstructor& constructor = *GetCurrentMetaConstructor();
  TModel found = FindModel(*constructor.GetDeclaration());
  // A designer's start works on the saved model, which a stopped start may have left unapplied
  // to the data (users would then see no classes): apply it again; an applied model is kept.
  if (Complete(found)) return ApplyModel(constructor);
  if (found.Category != 0 || found.Product != 0) {
    RaiseErrorFmt("Классы примера \"%s\" и \"%s\" в хранилище неполны: пример не построен",
                  {kCategoryClass, kProductClass});
  }
  constructor.BeginAlteration();
  try {
    // The picture attribute is of the image type, which the grid's picture column and the image
    // field both show; the type plug-in makes it when the declaration has none yet.
    if (!RegisteredImageType(*constructor.GetDeclaration())) {
      TImageTypePlugin().Run(constructor, false);
    }
    const TType* picture = RegisteredImageType(*constructor.GetDeclaration());
    if (!picture) RaiseError("В метаданных нет типа изображений: пример не построен");
    const std::int32_t pictureType = picture->IDT;
    TType* category = constructor.CreateType(kCategoryClass, tkClass, 31);
    TType* product = constructor.CreateType(kProductClass, tkClass, 31);
    const auto attr = [&](TType* type, const char* name, std::int32_t valueType) {
      return constructor.CreateAttr(type->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, valueType)
          ->IDA;
    };
    const std::int32_t categoryName = attr(category, kCategoryName, kStringType);
    constructor.CreateRelationEnd(category, 0, 0, 0, 0, 1, 0, rkSingle, kCategoryChildren,
                                  kCategoryParent, category);
    const std::int32_t productName = attr(product, kProductName, kStringType);
    const std::int32_t productCategory = constructor
        .CreateRelationEnd(product, 0, 0, 0, 0, 1, 0, rkSingle, kCategoryProducts,
                           kProductCategory, category)->IDA;
    attr(product, kProductPrice, kNumberType);
    attr(product, kProductArrival, kDateType);
    attr(product, kProductInStock, kLogicType);
    attr(product, kProductPicture, pictureType);
    // The lists the forms show, sorted by name on a header click.
    const std::int32_t products = constructor.OppositeIDAByIDT(product->IDT, productCategory);
    AddSorting(constructor, category->IDT, products, productName);
    for (const auto& [idt, name] : {std::pair{category->IDT, categoryName},
                                    std::pair{product->IDT, productName}}) {
      const std::int32_t all = constructor.OppositeIDAByIDT(idt, kSuperObjectLink);
      if (all != 0) AddSorting(constructor, kSuperclass, all, name);
    }
    constructor.EndAlteration(true);
  } catch (...) {
    constructor.EndAlteration(false);
    throw;
  }
  constructor.WaitForSave();
  return ApplyModel(constructor);
}

// The objects of a class by the text of one attribute. Needs a block.
std::map<std::string, TObjId> ObjectsByName(const TType& type, std::int32_t nameAttr) {
  std::map<std::string, TObjId> objects;
  std::unique_ptr<TCustomVal> list = ReadClassList(type);
  const int count = list ? ListCount(*list) : 0;
  for (int i = 0; i < count; ++i) {
    const TObjId id = AddrObjectID(ListElement(*list, i).Value.get());
    if (id != 0) objects.emplace(ReadObjAttrStrByID(id, nameAttr, 0), id);
  }
  return objects;
}

void Check(bool done, const char* what) {
  if (!done) RaiseErrorFmt("Пример: не удалось %s", {what});
}

void MakeCategories(const TModel& model) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  TWriteBlock block(engine);
  const TType& type = *engine.CurrentDeclaration()->TypeByIDT(model.Category);
  std::map<std::string, TObjId> made = ObjectsByName(type, model.CategoryName);
  for (const TExampleCategory& category : ExampleCategories()) {
    if (made.count(category.Name)) continue;
    TObjId id = 0;
    Check(QCreateObject(type, &id), "создать категорию");
    Check(QSetStrValue(model.CategoryName, 0, category.Name), "назвать категорию");
    if (!category.Parent.empty()) {
      Check(QSetRefValue(model.CategoryParent, 0, made.at(category.Parent)),
            "задать родительскую категорию");
    }
    made.emplace(category.Name, id);
  }
  block.End(true);
}

void MakeProducts(const TModel& model) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const TType* type = engine.CurrentDeclaration()->TypeByIDT(model.Product);
  const TType* categoryType = engine.CurrentDeclaration()->TypeByIDT(model.Category);
  std::map<std::string, TObjId> categories, products;
  {
    TReadBlock block(engine);
    categories = ObjectsByName(*categoryType, model.CategoryName);
    products = ObjectsByName(*type, model.ProductName);
  }
  const int count = ExampleProductCount();
  for (int first = 0; first < count; first += kProductsPerBlock) {
    bool any = false;
    for (int i = first; i < std::min(first + kProductsPerBlock, count) && !any; ++i) {
      any = !products.count(ExampleProduct(i).Name);
    }
    if (!any) continue;
    TWriteBlock block(engine);
    for (int i = first; i < std::min(first + kProductsPerBlock, count); ++i) {
      const TExampleProduct product = ExampleProduct(i);
      if (products.count(product.Name)) continue;
      TObjId id = 0;
      Check(QCreateObject(*type, &id), "создать товар");
      Check(QSetStrValue(model.ProductName, 0, product.Name), "назвать товар");
      Check(QSetRefValue(model.ProductCategory, 0, categories.at(product.Category)),
            "задать категорию товара");
      Check(QSetFloatValue(model.ProductPrice, 0, product.Price), "задать цену");
      Check(QSetDateText(model.ProductArrival, product.Arrival, 0), "задать дату");
      // No product has a picture yet: the picture column and the card's picture stay empty
      // until a user gives one (the system's own icons would read as states, not pictures).
      Check(QSetLogicValue(model.ProductInStock, 0, product.InStock), "задать наличие");
    }
    block.End(true);
  }
}

}  // namespace

const std::vector<TExampleCategory>& ExampleCategories() {
  static const std::vector<TExampleCategory> categories{
      {kRootCategory, ""},        {"Продукты", kRootCategory}, {"Молочные", "Продукты"},
      {"Хлеб и выпечка", "Продукты"}, {"Напитки", kRootCategory},  {"Соки", "Напитки"},
      {"Хозтовары", kRootCategory}};
  return categories;
}

int ExampleProductCount() {
  const TLeaf& leaf = Leaves()[0];
  return static_cast<int>(Leaves().size() * leaf.Names.size() * leaf.Sizes.size());
}

TExampleProduct ExampleProduct(int index) {
  const int perLeaf = ExampleProductCount() / static_cast<int>(Leaves().size());
  const TLeaf& leaf = Leaves().at(static_cast<std::size_t>(index / perLeaf));
  const int within = index % perLeaf;
  const int sizes = static_cast<int>(leaf.Sizes.size());
  TExampleProduct product;
  product.Name = std::string(leaf.Names.at(static_cast<std::size_t>(within / sizes))) +
                 leaf.Sizes.at(static_cast<std::size_t>(within % sizes));
  product.Category = leaf.Category;
  // Prices and dates that look varied but are the same at every start.
  product.Price = 25 + (index * 37) % 240 + (index % 2 ? 0.5 : 0.9);
  char date[16];
  std::snprintf(date, sizeof date, "%02d.%02d.2026", 1 + (index * 7) % 28, 1 + (index * 5) % 12);
  product.Arrival = date;
  product.InStock = index % 4 != 0;
  return product;
}

bool ExampleRequested() {
  return ConfigValueAsBool(ConfigValue(kExampleSection, kExampleBuildKey), false);
}

void BuildExampleData() {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  try {
    const TModel model = MakeModel();
    MakeCategories(model);
    MakeProducts(model);
  } catch (...) {
    DataStarter().Stop();
    throw;
  }
  DataStarter().Stop();
}

}  // namespace kr
