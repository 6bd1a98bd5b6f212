/*
 * Checks the name helpers from the functions header against fixed tables. It covers which names
 * count as per-capsa functions and which as aggregates, and which strings pass as Unicode locale
 * identifiers. It also covers which field name an expression yields by default and how a function
 * name is judged against the place it is called. Errors are compared through their display text.
 */
#include "brask/src/function/functions.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

TEST(Functions, NameSets) {
  for (const char* name : {"upper", "sha256", "dec", "sh", "td", "crockford32", "record"}) {
    EXPECT_TRUE(is_per_capsa_function(name)) << name;
  }
  for (const char* name : {"sum", "unique_by", "ungroup", "window", "variance", "top"}) {
    EXPECT_TRUE(is_aggregate_function(name)) << name;
  }
  // Set membership is exact and case-sensitive, so a capitalised name or a one-letter prefix of a
  // member is not found.
  EXPECT_FALSE(is_per_capsa_function("Upper"));
  EXPECT_FALSE(is_per_capsa_function("s"));
  // 'upper' is a per-capsa function only, so the aggregate set does not contain it.
  EXPECT_FALSE(is_aggregate_function("upper"));
  EXPECT_FALSE(is_aggregate_function("now"));
}

TEST(Functions, LocaleIdentifiers) {
  for (const char* tag :
       {"ru-RU", "de-DE", "zh-Hant", "en", "de_DE", "sr-Latn-RS", "es-419", "root",
        "de-DE-u-co-phonebk", "en-u-kn", "ja-JP-u-ca-japanese", "en-US-x-private", "sl-rozaj-biske",
        "de-t-en", "en-a-bbb", "ZH-hant-tw", "Hant", "tlh"}) {
    EXPECT_TRUE(is_unicode_locale_identifier(tag)) << tag;
  }
  // Rejected tags include empty and lone-dash input, trailing or doubled dashes, a language subtag
  // that is too long, and extension or private-use singletons with nothing after them. Spaces,
  // punctuation, bare digits and non-ASCII letters are also refused.
  for (const char* tag : {"", "-", "e", "ru-", "ru--RU", "toolonglanguage", "en-US-u", "en-u-c",
                          "de-DE-x", "xx!", "12", "en-ZZZZZ-", "de-t", "en US", "é"}) {
    EXPECT_FALSE(is_unicode_locale_identifier(tag)) << tag;
  }
}

TEST(Functions, DerivedFieldNames) {
  auto projection_path = [](const char* key) {
    Branch b;
    b.projection = Projection{ProjectionKind::Key, std::string(key)};
    return Expr{PathExpr{std::move(b)}};
  };
  EXPECT_EQ(derived_field_name(projection_path("age")), "age");
  EXPECT_EQ(derived_field_name(Expr{OrdinalExpr{}}), "ordinal");
  EXPECT_EQ(derived_field_name(Expr{EdgeExpr{}}), "edge");
  EXPECT_EQ(derived_field_name(Expr{EdgesExpr{}}), "edges");
  // An outer wrapper has no name of its own and takes the name of the path it wraps.
  EXPECT_EQ(derived_field_name(Expr{OuterExpr{projection_path("y")}}), "y");
  Recall named;
  named.kind = RecallKind::Name;
  named.name = "total";
  EXPECT_EQ(derived_field_name(Expr{RecallExpr{named}}), "total");
  // The topic and a literal have no natural field name, so the result is an empty optional rather
  // than an empty string.
  EXPECT_EQ(derived_field_name(Expr{TopicExpr{}}), std::nullopt);
  EXPECT_EQ(derived_field_name(Expr{LiteralExpr{Value::of_int(3)}}), std::nullopt);
}

TEST(Functions, NamePlaces) {
  // 'count' is valid both per capsa and over the whole context, so both checks hold a value.
  EXPECT_TRUE(check_function_name("count", CallPlace::PerCapsa).has_value());
  EXPECT_TRUE(check_function_name("count", CallPlace::WholeContext).has_value());
  EXPECT_EQ(check_function_name("upper", CallPlace::WholeContext).error().display(),
            "not yet supported: aggregate function 'upper'");
  // A name known only as an aggregate gets a hint pointing to '@|'. An unknown name such as 'nope'
  // gets the bare message with no hint.
  EXPECT_EQ(check_function_name("window", CallPlace::PerCapsa).error().display(),
            "not yet supported: pipeline function 'window' ('window' uses '@|')");
  EXPECT_EQ(check_function_name("nope", CallPlace::PerCapsa).error().display(),
            "not yet supported: pipeline function 'nope'");
}

}  // namespace
}  // namespace brask
