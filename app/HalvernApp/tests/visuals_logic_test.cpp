// The shared visuals' rules: tokens, bands, agent labels, trend arrows, symbols, byte
// texts, the metadata strip's badges and line, the horizon graph's arithmetic, and the
// row changes of the shared list model.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "halvern/ui/analysismetadata/analysis_metadata.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/design/rows_model.h"
#include "halvern/ui/horizongraph/horizon_graph.h"
#include "halvern/ui/testing/contrast.h"

namespace halvern_ui {
namespace {

// Success, ready and warning take their colours from tones, so recolouring one of those tones
// recolours its status too. Error and neutral are tied to fixed tokens instead. A surface fill is
// compared as a whole, token and opacity together.
TEST(DesignTokens, StatusColoursAreTheToneColours) {
  EXPECT_EQ(statusColour(Status::success), toneColour(Tone::memory));
  EXPECT_EQ(statusColour(Status::ready), toneColour(Tone::cpu));
  EXPECT_EQ(statusColour(Status::warning), toneColour(Tone::friction));
  EXPECT_EQ(statusColour(Status::error), ColourToken::red);
  EXPECT_EQ(statusColour(Status::neutral), ColourToken::secondary);
  EXPECT_EQ(surfaceFill(Surface::rowSelected), (SurfaceFill{ColourToken::accent, 0.10}));
  EXPECT_EQ(surfaceFill(Surface::badge), (SurfaceFill{ColourToken::secondary, 0.08}));
}

// Label and colour are looked up separately, so a key can have one without the other.
// "cursor-agent" has its own colour, while "cursor" shares the label but gets purple, the colour
// that unknown keys such as "my-new-agent" also get. A derived label splits at hyphens, not
// underscores, and recases each word: "LLAMA-Server" becomes "Llama Server". A key with nothing
// left after splitting, such as "--", reads "AI".
TEST(DesignTokens, AgentLabelsAndColours) {
  struct Case {
    QString key;
    QString label;
    ColourToken colour;
  };
  const std::vector<Case> cases{
      {"claude", "Claude", ColourToken::blue},
      {"Claude", "Claude", ColourToken::blue},
      {"CLAUDE", "Claude", ColourToken::blue},
      {"Codex", "Codex", ColourToken::green},
      {"cursor-agent", "Cursor", ColourToken::indigo},
      {"cursor", "Cursor", ColourToken::purple},
      {"llama-cpp", "llama.cpp", ColourToken::mint},
      {"lm-studio", "LM Studio", ColourToken::purple},
      {"my-new-agent", "My New Agent", ColourToken::purple},
      {"LLAMA-Server", "Llama Server", ColourToken::purple},
      {"--", "AI", ColourToken::purple},
      {"", "AI", ColourToken::purple},
      {" - ", "AI", ColourToken::purple},
      {"open_interpreter", "Open_interpreter", ColourToken::purple},
      {" claude", "Claude", ColourToken::purple},  // not matched: only the derived label trims
      {u"\u00e9cole-agent"_qs, u"\u00c9cole Agent"_qs, ColourToken::purple},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agentLabel(c.key), c.label) << c.key.toStdString();
    EXPECT_EQ(agentColor(c.key), c.colour) << c.key.toStdString();
  }
}

TEST(DesignTokens, TrendArrowComparesTheLastValueWithTheThirdFromTheEnd) {
  struct Case {
    std::vector<float> series;
    TrendArrow arrow;
  };
  const TrendArrow flat{"minus", ColourToken::secondary};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases{
      {{}, flat},
      {{10, 20}, flat},
      {{10, 0, 12.5f}, {"arrow.up", ColourToken::red}},
      {{10, 0, 12}, flat},
      {{10, 5, 7.9f}, {"arrow.down", ColourToken::green}},
      {{10, 5, 8}, flat},
      {{5, 50, 5}, flat},
      {{0, 0, 0, 10, 0, 12.5f}, {"arrow.up", ColourToken::red}},
      {{nan, 0, 12}, flat},
  };
  for (const auto& c : cases) EXPECT_EQ(trendArrow(c.series), c.arrow) << c.series.size();
}

// Each lower bound belongs to its band: 75 is Critical while 74.99 is still High, and 40 and 15
// behave likewise. Scores outside 0 to 100 fall into the end bands rather than being rejected.
// NaN, for which every ordered comparison is false, is expected in the lowest band.
TEST(DesignTokens, FrictionBands) {
  struct Case {
    double score;
    std::string_view text;
    ColourToken colour;
  };
  const std::vector<Case> cases{
      {75, "Critical", ColourToken::red},   {74.99, "High", ColourToken::orange},
      {40, "High", ColourToken::orange},    {39.9, "Watch", ColourToken::yellow},
      {15, "Watch", ColourToken::yellow},   {14.9, "Stable", ColourToken::green},
      {0, "Stable", ColourToken::green},    {-3, "Stable", ColourToken::green},
      {250, "Critical", ColourToken::red},  {std::nan(""), "Stable", ColourToken::green},
  };
  for (const auto& c : cases) EXPECT_EQ(frictionBand(c.score), (FrictionBand{c.text, c.colour})) << c.score;
}

// Each table entry draws the glyph that the icon font's own name for it shapes into.
TEST(DesignTokens, EverySymbolIsTheFontsGlyphOfItsName) {
  // The font is loaded straight from its file here and by family name further down. Glyph indexes
  // only mean something within one font, so both routes must reach the same font for the
  // comparison to hold.
  QRawFont raw(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
               24.0);
  // A font that failed to load has no glyphs to compare, so the test stops here instead of
  // reporting a mismatch for each symbol.
  ASSERT_TRUE(raw.isValid());
  for (const SymbolGlyph& glyph : symbolGlyphTable()) {
    const QString name = QString::fromLatin1(glyph.fontName.data(), static_cast<qsizetype>(glyph.fontName.size()));
    QTextLayout layout(name);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(24);
    layout.setFont(font);
    // Glyph runs are read from lines that have been laid out, so a line has to be created between
    // beginLayout and endLayout before glyphRuns can return anything.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1) << name.toStdString();
    // The name has several letters. If they shape into exactly one glyph, the font has replaced
    // the whole name by its icon; a name the font doesn't know would come out as one glyph per
    // letter.
    ASSERT_EQ(runs.front().glyphIndexes().size(), 1) << name.toStdString() << " is no ligature";
    // The code point is turned into a single QChar, which is one UTF-16 unit, so this lookup works
    // for code points up to 0xFFFF.
    const auto byCode = raw.glyphIndexesForString(QString(QChar(glyph.codePoint)));
    ASSERT_EQ(byCode.size(), 1);
    EXPECT_EQ(byCode.front(), runs.front().glyphIndexes().front()) << glyph.symbol;
    EXPECT_TRUE(symbolGlyph(glyph.symbol).has_value());
  }
  EXPECT_FALSE(symbolGlyph("no.such.symbol").has_value());
  // The loop takes its code points from the table itself, so one entry is also checked against a
  // number written out here.
  EXPECT_EQ(symbolGlyph("bolt.fill")->codePoint, 0xea0b);
}

TEST(DesignTokens, TheTablesDifferByScheme) {
  // Tokens are visited by number, from 0 to 11. A token with a higher value is not reached by this
  // loop, nor by the one in the contrast test below, until both limits are raised.
  for (int token = 0; token < 12; ++token) {
    const auto t = static_cast<ColourToken>(token);
    EXPECT_NE(HalvernDesign::colourIn(t, false), HalvernDesign::colourIn(t, true)) << token;
  }
  // Secondary is the text colour at a lower opacity.
  EXPECT_LT(HalvernDesign::colourIn(ColourToken::secondary, true).alphaF(), 1.0f);
  // Lightness is computed from the colour channels without the alpha, so this compares the base
  // colours: lighter text for the dark scheme, darker text for the light one.
  EXPECT_GT(HalvernDesign::colourIn(ColourToken::secondary, true).lightness(),
            HalvernDesign::colourIn(ColourToken::secondary, false).lightness());
}

// Every named colour is also a text colour: each reads at 4.5:1 on the window and on a
// card of its scheme, as the text colours and the palette's pairs do.
TEST(DesignTokens, EveryColourReadsOnTheWindowAndOnACard) {
  using testing::composited;
  using testing::contrastRatio;
  // The design object is shared, and setDark changes it for its other users too. The scheme found
  // here is therefore put back at the end. The checks in between are EXPECTs, which don't return
  // early, so a failed one can't skip that step.
  auto& design = HalvernDesign::shared();
  const bool wasDark = design.dark();
  for (const bool dark : {false, true}) {
    design.setDark(dark);
    const char* scheme = dark ? "dark" : "light";
    const QColor window = design.windowBackground();
    // The card's colour may be translucent, so what the eye sees is the card laid over the window.
    // That result is the background to measure against.
    const QColor card = composited(design.surfaceCard(), window);
    std::vector<std::pair<std::string, QColor>> texts{{"primary", design.textPrimary()},
                                                      {"secondary", design.textSecondary()},
                                                      {"accent", design.accent()}};
    for (int token = 0; token < 12; ++token) {
      texts.emplace_back("token " + std::to_string(token), design.colour(static_cast<ColourToken>(token)));
    }
    for (const auto& [name, colour] : texts) {
      for (const QColor& behind : {window, card}) {
        // A text colour with alpha below 1, such as secondary, blends with what is behind it. It
        // is composited on each background first, since its contrast differs between window and
        // card.
        EXPECT_GE(contrastRatio(composited(colour, behind), behind), 4.5)
            << scheme << " " << name << " " << colour.name(QColor::HexArgb).toStdString() << " on "
            << behind.name().toStdString();
      }
    }
    const QPalette palette = HalvernDesign::palette(dark);
    using Pair = std::pair<QPalette::ColorRole, QPalette::ColorRole>;
    // Each pair is a text role with the background role that it is drawn on. Unlike the colours
    // above, these are measured as they stand, without compositing.
    for (const auto& [text, behind] : std::array<Pair, 5>{{{QPalette::WindowText, QPalette::Window},
                                                            {QPalette::Text, QPalette::Base},
                                                            {QPalette::ButtonText, QPalette::Button},
                                                            {QPalette::HighlightedText, QPalette::Highlight},
                                                            {QPalette::ToolTipText, QPalette::ToolTipBase}}}) {
      EXPECT_GE(contrastRatio(palette.color(text), palette.color(behind)), 4.5) << scheme << " role " << text;
    }
  }
  design.setDark(wasDark);
}

// The two formatters differ in the units they may use: the rate one goes from bytes to GB, the
// binary one starts at MB, so 512 KiB reads "0.5 MB". The unit is settled after rounding: 1 MiB
// less one byte is 1023.999 KB, which would round to 1024 KB and so becomes "1 MB"; 1023.96 MB
// would round to 1024.0 and becomes "1 GB". Negative and non-finite counts read as zero, whereas a
// finite count that is too large is capped.
TEST(ByteCountFormatter, UnitBoundariesAndPrecision) {
  const auto& rate = MonitorByteFormatters::rate();
  const auto& binary = MonitorByteFormatters::binary();
  constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
  struct Case {
    const ByteCountFormatter* formatter;
    double bytes;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {&rate, 0, "0 bytes"},
      {&rate, 1, "1 byte"},
      {&rate, 1023, "1023 bytes"},
      {&rate, 1024, "1 KB"},
      {&rate, 1536, "2 KB"},                                  // KB whole
      {&rate, MiB - 1, "1 MB"},                               // 1024 KB would show: the next unit
      {&rate, MiB, "1 MB"},
      {&rate, 1.5 * MiB, "1.5 MB"},
      {&rate, 10 * MiB + 0.04 * MiB, "10 MB"},                // no trailing zero
      {&rate, 1023.96 * MiB, "1 GB"},
      {&rate, GiB, "1 GB"},
      {&rate, 1.25 * GiB, "1.25 GB"},
      {&rate, 1.5 * GiB, "1.5 GB"},
      {&rate, 5000.0 * GiB, "5000 GB"},                        // no larger unit allowed
      {&binary, 0, "0 MB"},
      {&binary, 512 * KiB, "0.5 MB"},
      {&binary, 3.5 * MiB, "3.5 MB"},
      {&binary, 2.0 * GiB, "2 GB"},
      {&binary, 16.0 * GiB, "16 GB"},
      {&rate, -5, "0 bytes"},
      {&rate, std::nan(""), "0 bytes"},
      {&rate, inf, "0 bytes"},
      {&rate, 1e30, "17179869184 GB"},                         // 2^64 - 1
      {&binary, 18446744073709551616.0, "17179869184 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.formatter->format(c.bytes), c.text) << c.bytes;
  // The largest 64-bit count gives the same text as the capped doubles: 2^64 / 2^30 = 2^34 =
  // 17179869184.
  EXPECT_EQ(rate.format(std::numeric_limits<std::uint64_t>::max()), "17179869184 GB");
}

// The badges keep a fixed order: title, confidence, overhead, then the optional extra one. The
// extra badge is added only for text that is present and not empty, so a null QString gives three
// badges just as nullopt does.
TEST(AnalysisMetadata, BadgesAndDetailLine) {
  const AnalysisDescriptor descriptor{"Process tree", AnalysisConfidenceLabel::persisted,
                                      AnalysisOverheadLabel::high, "Parents from the history."};
  const auto three = metadataBadges(descriptor, std::nullopt);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], (MetadataBadge{"Process tree", ColourToken::accent}));
  EXPECT_EQ(three[1], (MetadataBadge{"Persisted", toneColour(Tone::network)}));
  EXPECT_EQ(three[2], (MetadataBadge{"High overhead", toneColour(Tone::friction)}));
  EXPECT_EQ(metadataBadges(descriptor, QString()).size(), 3u);
  const auto four = metadataBadges(descriptor, QStringLiteral("cached"));
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[3], (MetadataBadge{"cached", ColourToken::secondary}));

  EXPECT_EQ(metadataDetailLine("Parents.", std::nullopt), "Parents.");
  EXPECT_EQ(metadataDetailLine("Parents.", QStringLiteral("14:05")), "Parents. Updated 14:05.");
  EXPECT_EQ(metadataDetailLine("", QStringLiteral("14:05")), " Updated 14:05.");

  // The tone for each confidence label is listed here in full, apart from the badge texts, so a
  // change of one mapping shows up under its own label.
  const std::vector<std::pair<AnalysisConfidenceLabel, Tone>> confidence{
      {AnalysisConfidenceLabel::measured, Tone::cpu},      {AnalysisConfidenceLabel::persisted, Tone::network},
      {AnalysisConfidenceLabel::inferred, Tone::energy},   {AnalysisConfidenceLabel::sampled, Tone::memory},
      {AnalysisConfidenceLabel::heuristic, Tone::friction}};
  for (const auto& [label, tone] : confidence) EXPECT_EQ(confidenceTone(label), tone);
  EXPECT_EQ(overheadTone(AnalysisOverheadLabel::low), Tone::cpu);
  EXPECT_EQ(overheadTone(AnalysisOverheadLabel::medium), Tone::energy);
  EXPECT_EQ(overheadTone(AnalysisOverheadLabel::high), Tone::friction);
}

TEST(AnalysisMetadata, ShortTimeFollowsTheLocale) {
  // The 30 seconds are there so that a format that includes seconds would give a different text
  // and fail.
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 5, 30));
  EXPECT_EQ(shortTimeText(when, QLocale(QLocale::German, QLocale::Germany)), "14:05");
  EXPECT_EQ(shortTimeText(when, QLocale::c()), "14:05");  // its short form has seconds
  // Only the two ends of the English text are checked, because the kind of space before "PM"
  // depends on the locale data in use.
  const QString english = shortTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(english.startsWith(u"2:05")) << english.toStdString();
  EXPECT_TRUE(english.endsWith(u"PM")) << english.toStdString();
}

// Each value equals its index, so the mean of a bucket tells which points went into it: 3 can come
// from points 2 to 4.
std::vector<double> ramp(std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(i);
  return out;
}

TEST(HorizonGraph, Downsampling) {
  const auto ten = ramp(10);
  std::vector<std::uint64_t> times(10);
  for (std::size_t i = 0; i < 10; ++i) times[i] = 1000 * (i + 1);
  // Bucket i starts at floor(i * 10 / 4), which gives the starts 0, 2, 5 and 7. A bucket's value
  // is the mean of its points and its time is that of its last point: points 2 to 4 give the value
  // 3 and the time 5000.
  const auto four = downsampled(ten, times, 4);
  EXPECT_EQ(four.values, (std::vector<double>{0.5, 3, 5.5, 8}));        // 0–1, 2–4, 5–6, 7–9
  EXPECT_EQ(four.times, (std::vector<std::uint64_t>{2000, 5000, 7000, 10000}));
  // Five points in four buckets start at 0, 1, 2 and 3, so the last bucket takes the remaining
  // two: (4 + 5) / 2 = 4.5.
  const auto five = downsampled(std::vector<double>{1, 2, 3, 4, 5}, {}, 4);
  EXPECT_EQ(five.values, (std::vector<double>{1, 2, 3, 4.5}));
  EXPECT_TRUE(five.times.empty());

  EXPECT_EQ(downsampled(ramp(240), {}, 240).values.size(), 240u);
  // One point too many means that a single bucket holds two points and the other 239 hold one. The
  // mean of two neighbouring whole numbers ends in .5, so counting the fractional values counts
  // the merged buckets.
  const auto thin = downsampled(ramp(241), {}, 240);
  ASSERT_EQ(thin.values.size(), 240u);
  std::size_t averaged = 0;
  for (const double v : thin.values) averaged += std::floor(v) != v ? 1 : 0;
  EXPECT_EQ(averaged, 1u);
  EXPECT_TRUE(downsampled(ramp(5), {}, 0).values.empty());
  EXPECT_TRUE(downsampled(ramp(5), {}, -3).values.empty());
  // Times stop where the timestamps do.
  const auto shortTimes = downsampled(ten, std::vector<std::uint64_t>(times.begin(), times.begin() + 5), 4);
  EXPECT_EQ(shortTimes.times, (std::vector<std::uint64_t>{2000, 5000}));
}

// Three points across a width of 100 lie 50 apart, and a position belongs to the point at or
// before it: 49 gives 0, 50 gives 1, 100 gives 2. Positions outside are clamped to the first or
// last point. With fewer than two points, or no width, there is no spacing to divide by and so no
// index.
TEST(HorizonGraph, HoverIndexAndReadout) {
  EXPECT_EQ(horizonHoverIndex(49, 100, 3), 0u);
  EXPECT_EQ(horizonHoverIndex(50, 100, 3), 1u);
  EXPECT_EQ(horizonHoverIndex(99, 100, 3), 1u);
  EXPECT_EQ(horizonHoverIndex(100, 100, 3), 2u);
  EXPECT_EQ(horizonHoverIndex(-50, 100, 3), 0u);
  EXPECT_EQ(horizonHoverIndex(500, 100, 3), 2u);
  EXPECT_FALSE(horizonHoverIndex(10, 100, 1).has_value());
  EXPECT_FALSE(horizonHoverIndex(10, 100, 0).has_value());
  EXPECT_FALSE(horizonHoverIndex(10, 0, 3).has_value());

  EXPECT_EQ(horizonReadout({}, std::nullopt).value, 0);
  EXPECT_EQ(horizonReadout({}, std::nullopt).time, "now");
  const ThinnedSeries one{{7}, {1'700'000'000'000}};
  // Without a hovered point the readout shows the newest value, and its time reads "now" even
  // though that point has a timestamp.
  EXPECT_EQ(horizonReadout(one, std::nullopt).value, 7);
  EXPECT_EQ(horizonReadout(one, std::nullopt).time, "now");
  // Three values but one time, the shape that downsampling gives when timestamps run short. Only
  // index 0 has a time to show.
  const ThinnedSeries three{{1, 2, 3}, {1'700'000'000'000}};
  EXPECT_EQ(horizonReadout(three, 2).value, 3);
  EXPECT_EQ(horizonReadout(three, 2).time, "now");           // no time for that point
  EXPECT_EQ(horizonReadout(three, 9).value, 3);              // outside: the newest
  EXPECT_EQ(horizonReadout(three, 0).time, horizonTimeText(1'700'000'000'000));
  EXPECT_NE(horizonReadout(three, 0).time, "now");
}

// The score adds up capped parts. CPU at 150 counts as 100 and gives 50. Half the memory in use
// gives 17.5 and a quarter of it compressed gives 3, which fits shares of 35 and 12. Wakeups are
// measured against 500, so 250 gives half of 8.
TEST(HorizonGraph, MachineFrictionScore) {
  halvern_model::HostSnapshot host;
  EXPECT_EQ(machineFrictionScore(host), 0);
  host.cpu_percent = 150;
  EXPECT_EQ(machineFrictionScore(host), 50);
  host = {};
  host.memory_used_bytes = 8ull << 30;
  EXPECT_EQ(machineFrictionScore(host), 0);                  // no total: memory parts 0
  host.memory_total_bytes = 16ull << 30;
  host.compressed_memory_bytes = 4ull << 30;
  EXPECT_DOUBLE_EQ(machineFrictionScore(host), 17.5 + 3);
  host = {};
  host.swap_used_bytes = 16ull << 30;
  EXPECT_EQ(machineFrictionScore(host), 15);
  // The host is not reset here, so the 15 from swap stays in the sum: 15 + 10 for the network + 4
  // for wakeups.
  host.network_receive_bps = 8ull << 20;
  host.wakeups_per_second = 250;
  EXPECT_EQ(machineFrictionScore(host), 15 + 10 + 4);
  // Everything at its cap reads 100; a part that is not finite counts 0.
  host.cpu_percent = 100;
  // Used memory is five times the total, so the ratio has to be capped at 1. Swap and network keep
  // their values from above, and the parts come to 50 + 35 + 12 + 15 + 10 + 8 = 130, which the
  // score limits to 100.
  host.memory_total_bytes = 1;
  host.memory_used_bytes = 5;
  host.compressed_memory_bytes = 5;
  host.wakeups_per_second = 1e9f;
  EXPECT_EQ(machineFrictionScore(host), 100);
  host = {};
  host.cpu_percent = std::numeric_limits<float>::quiet_NaN();
  host.wakeups_per_second = std::numeric_limits<float>::infinity();
  EXPECT_EQ(machineFrictionScore(host), 8);  // wakeups capped at 1 before the check: inf/500 → 1
  host.wakeups_per_second = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(machineFrictionScore(host), 0);
}

}  // namespace
}  // namespace halvern_ui

namespace halvern_ui {
namespace {

// What a list model told its views.
struct ModelChanges {
  // The connections have no context object and capture this, so they last as long as the model
  // does. The recorder must stay in place, uncopied, while the model can still emit. Resets and
  // layout changes are logged as well, so a list applied that way can't pass for row changes.
  explicit ModelChanges(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { log << "reset"; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { log << "layout"; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
      log << QString("changed %1-%2").arg(from.row()).arg(to.row());
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int from, int to) {
      log << QString("inserted %1-%2").arg(from).arg(to);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int from, int to) {
      log << QString("removed %1-%2").arg(from).arg(to);
    });
    // Qt gives the destination as the row before which the moved one is placed, counted before the
    // move. Moving row 2 to the top logs "moved 2 to 0", but moving row 0 to the end of three rows
    // would log "moved 0 to 3".
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                       log << QString("moved %1 to %2").arg(from).arg(to);
                     });
  }
  // Taking the log also empties it, so each call returns only what happened since the one before.
  QStringList take() { return std::exchange(log, {}); }
  QStringList log;
};

QVariantMap card(const char* id, int value) { return {{"id", id}, {"value", value}}; }

// The ids are read through the model's own data call, as a view would read them, and not from the
// list that was passed in.
QStringList idsOf(const RowsModel& model) {
  QStringList ids;
  for (int i = 0; i < model.rowCount(); ++i) {
    ids << model.data(model.index(i), RowsModel::ModelDataRole).toMap().value("id").toString();
  }
  return ids;
}

// A new list is applied as the row changes that lead to it; the same list again changes nothing.
TEST(RowsModel, AppliesEachNewListAsRowChanges) {
  struct Case {
    const char* name;
    QString keyRole;
    QVariantList next;
    QStringList changes;
  };
  const QVariantList first{card("a", 1), card("b", 2), card("c", 3)};
  // Row numbers refer to the list as it stands after the changes before them. In the last case, b
  // leaves row 1, x enters at row 1, and c, now at row 2, has a new value: "removed 1-1",
  // "inserted 1-1", "changed 2-2". Moving c to the front takes one move, because a and b keep
  // their order.
  const std::vector<Case> cases{
      {"same list", "", first, {}},
      {"one value", "", {card("a", 1), card("b", 5), card("c", 3)}, {"changed 1-1"}},
      {"one more", "", {card("a", 1), card("b", 2), card("c", 3), card("d", 4)}, {"inserted 3-3"}},
      {"two fewer", "", {card("a", 1)}, {"removed 1-2"}},
      {"same list by key", "id", first, {}},
      {"moved up", "id", {card("c", 3), card("a", 1), card("b", 2)}, {"moved 2 to 0"}},
      {"gone and new", "id", {card("a", 1), card("x", 9), card("c", 4)},
       {"removed 1-1", "inserted 1-1", "changed 2-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowsModel model;
    model.setKeyRole(c.keyRole);
    model.setRows(first);
    // The recorder is attached after the first list is in place, so that filling the model isn't
    // logged as a change.
    ModelChanges changes(model);
    model.setRows(c.next);
    EXPECT_EQ(changes.take(), c.changes);
    QStringList wanted;
    for (const auto& row : c.next) wanted << row.toMap().value("id").toString();
    // The logged changes could be right while the contents are wrong, so the resulting rows are
    // compared too.
    EXPECT_EQ(idsOf(model), wanted);
    model.setRows(c.next);
    EXPECT_TRUE(changes.take().isEmpty());
    EXPECT_EQ(model.roleNames().value(RowsModel::ModelDataRole), "modelData");
  }
}

}  // namespace
}  // namespace halvern_ui
