// The preferences dialog over a real settings store (an INI file in this
// program's own configuration folder).
#include "startupenv.h"

#include "app/shell/KvPreferencesDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace {

// Top to bottom as laid out, and in the same order as kKeys: the tests pair box and key by
// position, so a new switch has to go into both lists at the same place.
QList<QCheckBox*> boxes(const KvPreferencesDialog& d)
{
    return {d.m_slidersCheck_p, d.m_tooltipsCheck_p, d.m_autoUpdateCheck_p, d.m_presetPreviewsCheck_p,
            d.m_multipleEffectsCheck_p};
}

const char* const kKeys[] = {"ENABLE_INTERACTIVE_SLIDERS", "ENABLE_TOOLTIP", "ENABLE_AUTOUPD",
                             "SHOW_PRESET_PREVIEWS", "ALLOW_MULTIPLE_EFFECTS_OPEN"};

// Clicks the real button, so the dialog's own signal wiring is tested too. The button must exist:
// button() returns null for one the dialog lacks.
void press(KvPreferencesDialog& d, QDialogButtonBox::StandardButton which)
{
    d.m_buttonBox_p->button(which)->click();
}

} // namespace

TEST(Preferences, LaysOutFiveSwitchesUnderMisc)
{
    startuptest::app();
    startuptest::clearSettings();
    KvPreferencesDialog d;
    EXPECT_EQ(d.objectName(), "KvPreferencesDialog");
    EXPECT_EQ(d.windowTitle(), "Preferences");
    EXPECT_EQ(d.m_groupBox_p->title(), "Misc.");
    EXPECT_TRUE(d.isModal());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    const QStringList labels{"Enable Interactive Sliders", "Enable Tooltips", "Enable Auto-Update",
                             "Show preset pop-up previews", "Allow Multiple Effects Open"};
    QStringList shown;
    // Below any valid position, so a first box at y 0 still passes.
    int lastY = -1;
    d.show();
    // Forces the pending layout now; without it the positions read below could be stale.
    d.layout()->activate();
    for (QCheckBox* b : boxes(d)) {
        shown << b->text();
        EXPECT_EQ(b->parentWidget(), d.m_groupBox_p);
        EXPECT_GT(b->geometry().y(), lastY) << b->text().toStdString();
        lastY = b->geometry().y();
    }
    EXPECT_EQ(shown, labels);
    ASSERT_EQ(d.m_buttonBox_p->buttons().size(), 2);
    for (QAbstractButton* b : d.m_buttonBox_p->buttons())
        EXPECT_EQ(b->minimumSize(), QSize(60, 22));
    EXPECT_GT(d.m_buttonBox_p->geometry().y(), d.m_groupBox_p->geometry().y());
    d.grab().save(QDir(startuptest::screenshotDir()).filePath("preferences.png"));
}

TEST(Preferences, EmptyStoreShowsAllTickedAndOkWritesEveryKey)
{
    startuptest::app();
    startuptest::clearSettings();
    KvPreferencesDialog d;
    for (QCheckBox* b : boxes(d))
        EXPECT_TRUE(b->isChecked()) << b->text().toStdString();
    press(d, QDialogButtonBox::Ok);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Compared as text, which keeps the two stored forms apart: four switches are written as 1,
    // the previews switch as true.
    QSettings s;
    EXPECT_EQ(s.value("ENABLE_INTERACTIVE_SLIDERS").toString(), "1");
    EXPECT_EQ(s.value("ENABLE_TOOLTIP").toString(), "1");
    EXPECT_EQ(s.value("ENABLE_AUTOUPD").toString(), "1");
    EXPECT_EQ(s.value("SHOW_PRESET_PREVIEWS").toString(), "true");
    EXPECT_EQ(s.value("ALLOW_MULTIPLE_EFFECTS_OPEN").toString(), "1");
}

// A number other than 1, or text that is no number, reads as unticked, and OK then replaces it: a
// stored 2 shows an empty box and comes back as "0".
TEST(Preferences, OnlyExactlyOneTicksAnIntegerSwitch)
{
    startuptest::app();
    struct Case {
        const char* key;
        QVariant stored;
        bool ticked;
        const char* afterOk;  // what OK writes back when the user leaves the box alone
    };
    const Case cases[] = {
        {"ENABLE_TOOLTIP", 2, false, "0"},
        {"ENABLE_TOOLTIP", 0, false, "0"},
        {"ENABLE_TOOLTIP", "yes", false, "0"},
        {"ENABLE_TOOLTIP", 1, true, "1"},
        {"ENABLE_AUTOUPD", 0, false, "0"},
        {"ALLOW_MULTIPLE_EFFECTS_OPEN", -1, false, "0"},
        {"ENABLE_INTERACTIVE_SLIDERS", 0, false, "0"},
        {"SHOW_PRESET_PREVIEWS", false, false, "false"},
        {"SHOW_PRESET_PREVIEWS", true, true, "true"},
    };
    for (const Case& c : cases) {
        startuptest::clearSettings();
        // Has to come before the dialog is built, since the boxes are checked straight after
        // construction.
        QSettings().setValue(c.key, c.stored);
        KvPreferencesDialog d;
        int i = 0;
        for (QCheckBox* b : boxes(d)) {
            // The index steps through kKeys along with the boxes. For ENABLE_AUTOUPD only the
            // third box follows the stored value; the other four have no key in the cleared store
            // and so must be ticked.
            const bool isKey = QLatin1String(kKeys[i++]) == QLatin1String(c.key);
            EXPECT_EQ(b->isChecked(), isKey ? c.ticked : true) << c.key << " " << c.stored.toString().toStdString();
        }
        press(d, QDialogButtonBox::Ok);
        EXPECT_EQ(QSettings().value(c.key).toString(), c.afterOk) << c.key;
    }
}

TEST(Preferences, CancelWritesNothing)
{
    startuptest::app();
    startuptest::clearSettings();
    // OK could only write 0 or 1 here, so a 2 that survives proves that nothing was written.
    QSettings().setValue("ENABLE_TOOLTIP", 2);
    KvPreferencesDialog d;
    for (QCheckBox* b : boxes(d))
        b->setChecked(!b->isChecked());
    press(d, QDialogButtonBox::Cancel);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The Escape key cancels too.
    KvPreferencesDialog e;
    // Needed for the visibility check below to mean anything: a dialog never shown is already
    // invisible.
    e.show();
    e.m_tooltipsCheck_p->setChecked(true);
    QTest::keyClick(&e, Qt::Key_Escape);
    // This is the check that shows Escape worked, as a new QDialog's result is already 0, the
    // value of Rejected.
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.result(), QDialog::Rejected);
    QSettings s;
    // The one key stored at the start is still alone, so neither dialog added its defaults for the
    // other four.
    EXPECT_EQ(s.allKeys(), QStringList{"ENABLE_TOOLTIP"});
    EXPECT_EQ(s.value("ENABLE_TOOLTIP").toString(), "2");
}

TEST(Preferences, UntickedBoxesWriteZeroAndFalse)
{
    startuptest::app();
    startuptest::clearSettings();
    KvPreferencesDialog d;
    for (QCheckBox* b : boxes(d))
        b->setChecked(false);
    press(d, QDialogButtonBox::Ok);
    QSettings s;
    // The previews switch is the one stored as a boolean, hence "false" where the others give "0".
    for (const char* key : kKeys)
        EXPECT_EQ(s.value(key).toString(), QLatin1String(key) == QLatin1String("SHOW_PRESET_PREVIEWS") ? "false" : "0")
            << key;
}
