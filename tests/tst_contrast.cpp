// Readable colours: the contrast ratio itself, the adjustment that keeps a
// colour readable on a background, and the theme's coloured texts on light and
// dark desktop palettes.

#include "support/panel_fixture.h"
#include "ui/contrast.h"
#include "ui/icon_provider.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Holds contrastRatio() to known figures, readableOn() to the smallest shift that reaches 4.5, and
// Theme's green, yellow, red, blue and secondary to 4.5 under nine desktop palettes. The checks
// build on each other: once the ratio is pinned to fixed numbers, it is the measure for the other
// two. The theme check goes through QML: it sets the application palette, creates a small object
// bound to Theme and reads the colours back into C++. That palette belongs to the whole
// application and stays set after each row. The import above the tests links in the plugin that
// `import Tindravel` needs.
Q_IMPORT_QML_PLUGIN(TindravelPlugin)

using namespace Qt::StringLiterals;

namespace {

// `over` at `opacity` drawn on the opaque `under`.
QColor composite(const QColor &under, const QColor &over, double opacity)
{
    // Mixes each channel on its own: black at 0.05 over white gives 1 * 0.95 + 0 * 0.05 = 0.95,
    // about 242 of 255. The inputs' own alpha is ignored and the result is opaque.
    const auto mix = [&](double a, double b) { return a * (1 - opacity) + b * opacity; };
    return QColor::fromRgbF(float(mix(under.redF(), over.redF())),
                            float(mix(under.greenF(), over.greenF())),
                            float(mix(under.blueF(), over.blueF())));
}

} // namespace

class ContrastTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { panel_fixture::setUpRendering(); }

    void ratio_data();
    void ratio();
    void readableOn_data();
    void readableOn();
    void themeTextsOnDesktopPalettes_data();
    void themeTextsOnDesktopPalettes();
    void trayIconOnBars_data();
    void trayIconOnBars();
};

void ContrastTest::ratio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("expected");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor("#3d7a2e") << QColor("#3d7a2e") << 1.0;
    // The WCAG's own reference point: #767676 is the lightest grey that passes on white.
    QTest::newRow("#767676 on white") << QColor("#767676") << QColor(Qt::white) << 4.54;
    // One grey step lighter than the row above and already below 4.5, so the two rows enclose the
    // limit from both sides.
    QTest::newRow("#777777 on white") << QColor("#777777") << QColor(Qt::white) << 4.48;
    // Green counts for far more than blue.
    QTest::newRow("pure green on black") << QColor(Qt::green) << QColor(Qt::black) << 15.3;
    QTest::newRow("pure blue on black") << QColor(Qt::blue) << QColor(Qt::black) << 2.44;
}

void ContrastTest::ratio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, expected);
    // The expected figures are rounded, hence the tolerance: pure green on black is (0.7152 +
    // 0.05) / 0.05 = 15.304 against the 15.3 given.
    QVERIFY2(qAbs(contrastRatio(a, b) - expected) < 0.01,
             qPrintable(QString::number(contrastRatio(a, b))));
    QCOMPARE(contrastRatio(b, a), contrastRatio(a, b));
}

void ContrastTest::readableOn_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("unchanged");

    QTest::newRow("dark green on white, already readable")
        << QColor("#1e6b2e") << QColor(Qt::white) << true;
    QTest::newRow("bright green on white") << QColor("#28a745") << QColor(Qt::white) << false;
    // This grey is what an #efefef window becomes under black at 0.1: 239 * 0.9 = 215, or #d7.
    QTest::newRow("yellow on light grey") << QColor("#c99a00") << QColor("#d7d7d7") << false;
    QTest::newRow("blue on a dark grey") << QColor("#0a84ff") << QColor("#3c3f41") << false;
    QTest::newRow("red on near black") << QColor("#e0362c") << QColor("#1e1e1e") << false;
    QTest::newRow("yellow on dark, already readable")
        << QColor("#ffd60a") << QColor("#31363b") << true;
    // Half-transparent input: judged and returned opaque.
    QTest::newRow("translucent grey on white")
        << QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.5f) << QColor(Qt::white) << false;
}

void ContrastTest::readableOn()
{
    QFETCH(QColor, base);
    QFETCH(QColor, background);
    QFETCH(bool, unchanged);
    // The `::` is needed: inside the class the plain name finds this test slot, which hides the
    // function under test.
    const QColor result = ::readableOn(base, background);

    QVERIFY2(contrastRatio(result, background) >= 4.5,
             qPrintable(u"%1: %2"_s.arg(result.name()).arg(contrastRatio(result, background))));
    QCOMPARE(result.alpha(), 255);
    // A translucent base counts as changed whatever RGB comes back, because its alpha has to
    // become 255.
    QCOMPARE(result.rgb() == base.rgb() && base.alpha() == 255, unchanged);
    // Still the same colour, only lighter or darker: the hue survives.
    if (base.hslSaturation() > 0 && !unchanged) {
        // Hue is a circle: 359 and 2 differ by 357, but the shorter way round is 3. Greys have no
        // hue (Qt reports -1), so the saturation test above leaves them out.
        const int drift = qAbs(result.hslHue() - base.hslHue());
        QVERIFY2(qMin(drift, 360 - drift) <= 4, qPrintable(result.name()));
    }
    // No further than needed: one step back toward the base no longer reaches 4.5.
    if (!unchanged && base.alpha() == 255) {
        const QColor hsl = result.toHsl();
        const bool darkened = hsl.lightness() < base.toHsl().lightness();
        // The step undoes the direction taken: a colour darkened for a white background is made
        // one lightness unit lighter, out of 255.
        const QColor back = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(),
                                            hsl.lightness() + (darkened ? 1 : -1));
        QVERIFY(contrastRatio(back, background) < 4.5);
    }
}

// Overlaying the text colour moves a background toward the text, so the strongest overlay leaves
// the least room: #dcdcdc under black at 0.1 drops to #c6c6c6.
void ContrastTest::themeTextsOnDesktopPalettes_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");

    QTest::newRow("Qt's own light") << QColor("#efefef") << QColor(Qt::black);
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("warm light grey") << QColor("#f6f5f4") << QColor("#2e3436");
    QTest::newRow("cool light grey") << QColor("#eff0f1") << QColor("#232629");
    QTest::newRow("darker light grey") << QColor("#dcdcdc") << QColor(Qt::black);
    QTest::newRow("grey-blue dark") << QColor("#31363b") << QColor("#eff0f1");
    QTest::newRow("neutral dark") << QColor("#242424") << QColor(Qt::white);
    QTest::newRow("near black") << QColor("#1e1e1e") << QColor("#d4d4d4");
    QTest::newRow("lighter dark grey") << QColor("#3c3f41") << QColor("#bbbbbb");
}

void ContrastTest::themeTextsOnDesktopPalettes()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Set before the engine exists, so that Theme starts out with this row's colours. Both roles
    // are overwritten in each row, so neither carries over.
    QGuiApplication::setPalette(palette);

    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tindravel
        QtObject {
            property color window: Theme.palette.window
            property color text: Theme.primary
            property color green: Theme.green
            property color yellow: Theme.yellow
            property color red: Theme.red
            property color blue: Theme.blue
            property color secondary: Theme.secondary
        })",
                      QUrl(u"file:///contrast-probe.qml"_s));
    // create() returns null on a QML error, and otherwise the caller owns the object. Declared
    // after the engine, it is destroyed first.
    std::unique_ptr<QObject> theme(component.create());
    QVERIFY2(theme, qPrintable(component.errorString()));
    const auto colour = [&](const char *name) { return theme->property(name).value<QColor>(); };
    // Shows that the palette reached Theme; otherwise the ratios below would be measured against
    // backgrounds the theme never saw.
    QCOMPARE(colour("window"), window);
    QCOMPARE(colour("text"), text);

    // The backgrounds texts sit on: the window, a card (0.05), the current route's row (0.1).
    const QList<QColor> backgrounds{window, composite(window, text, 0.05),
                                    composite(window, text, 0.1)};
    // Each colour with the hues it must keep to still read as itself.
    const struct
    {
        const char *name;
        int hueFrom;
        int hueTo;
    } colours[] = {{"green", 90, 160}, {"yellow", 35, 65}, {"red", -15, 15}, {"blue", 195, 235}};
    for (const auto &c : colours) {
        const QColor shown = colour(c.name);
        for (const QColor &background : backgrounds) {
            const double ratio = contrastRatio(shown, background);
            QVERIFY2(
                ratio >= 4.5,
                qPrintable(
                    u"%1 %2 on %3: %4"_s.arg(c.name, shown.name(), background.name()).arg(ratio)));
        }
        // Red straddles zero, so its hues above 180 are counted as negative: 350 becomes -10 and
        // lies within -15 to 15. The other ranges start above zero and use the hue as it is.
        const int hue =
            shown.hslHue() > 180 && c.hueFrom < 0 ? shown.hslHue() - 360 : shown.hslHue();
        QVERIFY2(hue >= c.hueFrom && hue <= c.hueTo,
                 qPrintable(u"%1 became %2"_s.arg(c.name, shown.name())));
    }
    // The secondary text has no hue to keep, so only its contrast is checked.
    for (const QColor &background : backgrounds)
        QVERIFY2(contrastRatio(colour("secondary"), background) >= 4.5,
                 qPrintable(colour("secondary").name()));
}

// The tray's symbolic paw as the desktops draw it: its colour-scheme colour replaced
// by the bar's text colour (what Plasma does through the class, and GTK and GNOME by
// recolouring the fills), at the 22 px trays use, on the bar's colour.
void ContrastTest::trayIconOnBars_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("bar");
    // The share of the paw's pixels that must reach 3:1 against the bar.
    QTest::addColumn<double>("share");

    QTest::newRow("Plasma, Breeze light") << QColor("#232629") << QColor("#eff0f1") << 0.5;
    QTest::newRow("Plasma, Breeze dark") << QColor("#fcfcfc") << QColor("#31363b") << 0.5;
    QTest::newRow("GNOME's top bar") << QColor("#ffffff") << QColor("#000000") << 0.5;
    QTest::newRow("XFCE, Adwaita") << QColor("#2e3436") << QColor("#f6f5f4") << 0.5;
    // A bar set darker than its theme expects: only the rim shows, but it shows.
    QTest::newRow("dark bar, light theme's text") << QColor("#2e3436") << QColor("#333333")
                                                  << 0.15;
}

void ContrastTest::trayIconOnBars()
{
    QFETCH(QColor, text);
    QFETCH(QColor, bar);
    QFETCH(double, share);

    QFile file(IconProvider::iconPath(u"tindravel-symbolic"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray svg = file.readAll();
    QVERIFY(svg.contains("#232629"));
    svg.replace("#232629", text.name().toLatin1());
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());

    QImage shape(22, 22, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QImage onBar(shape.size(), QImage::Format_RGB32);
    onBar.fill(bar);
    for (QImage *image : {&shape, &onBar}) {
        QPainter painter(image);
        renderer.render(&painter);
    }
    int covered = 0;
    int readable = 0;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            if (qAlpha(shape.pixel(x, y)) < 128)
                continue;
            ++covered;
            if (contrastRatio(onBar.pixelColor(x, y), bar) >= 3.0)
                ++readable;
        }
    }
    QVERIFY(covered > 60);
    QVERIFY2(readable >= share * covered,
             qPrintable(u"%1 of %2 pixels reach 3:1"_s.arg(readable).arg(covered)));
}

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
