// Classes by name: chains, properties by name as text, stored defaults,
// events bound by name.

#include "platform/forms/class_registry.h"

#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/forms_test_util.h"

namespace platform::forms {
namespace {

// A label with a Published part, which classOf() finds by dynamic_cast; a plain Label would report
// no class and no properties.
class PublishedLabel : public Label, public Published {
 public:
  using Label::Label;
};

// Registers a base class and a derived one that changes only a default, so that inherited and
// overriding entries can be told apart. Caption goes through a getter and setter, Tag and ShowHint
// through stored text.
class ClassRegistryTest : public ::testing::Test {
 protected:
  ClassRegistryTest() {
    registry.define("TBase")
        .property({"Caption", PropertyKind::Text, "",
                   [](const Control& c) { return c.caption(); },
                   [](Control& c, const std::string& v) { c.setCaption(v); }})
        .stored("Tag", PropertyKind::Integer, "0")
        .stored("ShowHint", PropertyKind::Boolean, "False")
        .event("OnClick", [](Control& c, EventHandler h) {
          // The wrapper sits in the control's own slot, where the captured reference stays valid.
          // An empty handler has to become an empty slot: wrapped, it would count as set and throw
          // std::bad_function_call on the click.
          c.onClick = h ? std::function<void()>([&c, h] {
            EventArgs args;
            h(c, args);
          })
                        : nullptr;
        })
        .factory([](Form& form, const std::string& name) -> Control& {
          return form.add<PublishedLabel>(name);
        });
    registry.define("TDerived", "TBase").stored("Tag", PropertyKind::Integer, "7");
  }

  // TDerived has no factory of its own and is built by TBase's, so the class is set here from the
  // name asked for. `className` must be registered, as the lookup is not checked.
  Control& make(const char* className, const char* name) {
    const ClassInfo* info = registry.find(className);
    Control& made = (*info->findFactory())(form, name);
    dynamic_cast<Published&>(made).setPublishedClass(info);
    return made;
  }

  // Members are destroyed in reverse, so the form goes before the desktop it was built on and
  // before the registry whose classes its controls point to.
  ClassRegistry registry;
  FormsBench bench;
  Form form{bench.desktop, "Page"};
};

TEST_F(ClassRegistryTest, ChainsFindPropertiesAndDefaultsUpTheChain) {
  const ClassInfo* derived = registry.find("tderived");
  ASSERT_NE(nullptr, derived);
  EXPECT_TRUE(derived->inheritsFrom("TBASE"));
  EXPECT_FALSE(registry.find("TBase")->inheritsFrom("TDerived"));
  EXPECT_EQ(3u, derived->properties().size()) << "Tag once, the derived class's";
  Control& label = make("TDerived", "Label1");
  EXPECT_EQ("7", propertyText(label, "tag")) << "default of the nearest class";
  EXPECT_EQ("False", propertyText(label, "ShowHint"));
  EXPECT_FALSE(hasProperty(label, "Nothing"));
  EXPECT_EQ("", propertyText(label, "Nothing"));
  EXPECT_THROW(registry.define("TDerived"), std::invalid_argument);
  EXPECT_THROW(registry.define("TOther", "TMissing"), std::invalid_argument);
}

TEST_F(ClassRegistryTest, PropertiesSetAndReadAsText) {
  Control& label = make("TBase", "Label1");
  EXPECT_TRUE(setPropertyText(label, "CAPTION", "Hello"));
  EXPECT_EQ("Hello", label.caption());
  EXPECT_TRUE(setPropertyText(label, "ShowHint", "true"));
  EXPECT_EQ("True", propertyText(label, "ShowHint")) << "kept in the class library's spelling";
  EXPECT_TRUE(setPropertyText(label, "Tag", "-12"));
  EXPECT_EQ("-12", propertyText(label, "Tag"));
  EXPECT_THROW(setPropertyText(label, "Tag", "12a"), PropertyError);
  EXPECT_THROW(setPropertyText(label, "ShowHint", "yes"), PropertyError);
  EXPECT_EQ("-12", propertyText(label, "Tag")) << "a refused value changes nothing";
  EXPECT_FALSE(setPropertyText(label, "Nothing", "1"));
}

TEST_F(ClassRegistryTest, EventsBindByNameAndClear) {
  Control& label = make("TBase", "Label1");
  // click() does nothing on a form that is not shown, so without this the handler would not run.
  form.show();
  std::string sender;
  EXPECT_TRUE(bindEvent(label, "onclick", [&](Control& c, EventArgs&) { sender = c.name(); }));
  label.click();
  EXPECT_EQ("Label1", sender);
  EXPECT_TRUE(bindEvent(label, "OnClick", nullptr));
  // Emptied so that a second "Label1" could only come from a handler still bound.
  sender.clear();
  label.click();
  EXPECT_EQ("", sender);
  EXPECT_FALSE(bindEvent(label, "OnPaint", nullptr));
}

TEST(PropertyTextConversion, Integers) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The lowest 32-bit value passes, one above the highest fails, and eight hex digits may set the
  // sign bit. Empty text, a fraction and a leading space are refused rather than read in part.
  const Case cases[] = {{"0", true, 0},          {"-2147483648", true, INT32_MIN},
                        {"+5", true, 5},          {"$FF", true, 255},
                        {"$FF000000", true, static_cast<int>(0xFF000000u)},
                        {"2147483648", false, 0}, {"", false, 0},
                        {"1.5", false, 0},        {" 1", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(c.value, parseIntegerText(c.text, "Tag"));
    } else {
      EXPECT_THROW(parseIntegerText(c.text, "Tag"), PropertyError);
    }
  }
}

}  // namespace
}  // namespace platform::forms
