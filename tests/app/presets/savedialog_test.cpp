// The save dialog: what the name field takes, the author pre-filled from
// the settings, the collections offered, new collections, and what the
// record takes from it.
#include "panel_support.h"

#include "app/presets/KvSavePresetDialog.h"
#include "app/presets/PresetThumb.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace {

// Drives the save dialog through its own widgets, by typing and clicking, and reads the results
// from its members. The dialog takes its collections and the chosen entry from the panel, but can
// also be built with null. Choosing or making a collection sets m_targetCollection at once, while
// the typed name reaches m_presetName only on OK. setDataFromDlg then carries author and
// description into a PresetItem. The last test covers the separate thumbnail frame.
QStringList offered(KvSavePresetDialog& d)
{
    QStringList names;
    for (int i = 0; i < d.m_collectionList_p->count(); ++i)
        names << d.m_collectionList_p->item(i)->text();
    return names;
}

} // namespace

TEST(SavePresetDialog, NameFieldTakesALetterFirstAndThirtyCharacters)
{
    struct Case {
        const char* typed;
        const char* kept;
    };
    // Each key is judged against what was kept so far: in "9 -Ab" the digit, blank and hyphen are
    // dropped until A opens the name, while such characters are kept after a letter, as in "a-b
    // c_1". A slash is dropped even there.
    const Case cases[] = {{"1abc", "abc"},        {" x", "x"},        {"-x", "x"}, {"_x", "x"},
                          {"a-b c_1", "a-b c_1"}, {"Soft/Glow", "SoftGlow"}, {"9 -Ab", "Ab"}};
    KvSavePresetDialog d(nullptr);
    for (const Case& c : cases) {
        d.m_presetNameEdit_p->clear();
        // Real key events matter here: QLineEdit does not hold text set from code to a validator.
        QTest::keyClicks(d.m_presetNameEdit_p, QString::fromUtf8(c.typed));
        EXPECT_EQ(d.m_presetNameEdit_p->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
    d.m_presetNameEdit_p->clear();
    EXPECT_EQ(d.m_nameLengthLabel_p->text(), QString("0 of 30 characters"));
    QTest::keyClicks(d.m_presetNameEdit_p, QString(12, 'a'));
    EXPECT_EQ(d.m_nameLengthLabel_p->text(), QString("12 of 30 characters"));
    // The field stops at the limit as the user types, and says so; what it
    // shows is what OK hands on.
    QTest::keyClicks(d.m_presetNameEdit_p, QString(28, 'a'));
    // 12 and 28 make 40 keys, of which the last ten are dropped.
    EXPECT_EQ(d.m_presetNameEdit_p->text(), QString(30, 'a'));
    EXPECT_EQ(d.m_nameLengthLabel_p->text(), QString("30 of 30 characters: a name can hold no more"));
    QTest::keyClick(d.m_presetNameEdit_p, Qt::Key_Backspace);
    EXPECT_EQ(d.m_nameLengthLabel_p->text(), QString("29 of 30 characters"));
    d.m_buttonBox_p->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.m_presetName, QString(29, 'a'));
    EXPECT_EQ(d.m_authorEdit_p->maxLength(), 30);
    EXPECT_EQ(d.windowTitle(), QString("Save Preset"));
}

TEST_F(PanelTest, DialogOffersTheCollectionsAndPrefillsTheAuthor)
{
    QSettings().setValue("NAME", "Ann Lee");
    open();
    select("Portrait");
    KvSavePresetDialog d(panel());
    EXPECT_EQ(d.m_authorEdit_p->text(), QString("Ann Lee"));
    // Snapshots die with the panel: not offered.
    QStringList expected = panel()->m_collections;
    expected.removeAll("Snapshots");
    EXPECT_EQ(offered(d), expected);
    EXPECT_EQ(d.m_targetCollection, QString("Portrait"));
    EXPECT_EQ(d.m_collectionList_p->currentItem()->text(), QString("Portrait"));
    d.show();
    pump(30);
    saveShot(&d, "save-dialog");
    d.hide();

    QSettings().remove("NAME");
    // Snapshots is selected in the panel but missing from the dialog's list, so the dialog starts
    // with neither a target nor a current entry.
    select("Snapshots");
    KvSavePresetDialog none(panel());
    EXPECT_TRUE(none.m_authorEdit_p->text().isEmpty());
    EXPECT_TRUE(none.m_targetCollection.isEmpty());
    EXPECT_EQ(none.m_collectionList_p->currentItem(), nullptr);
}

TEST_F(PanelTest, DialogMakesANewCollectionOnlyInItsList)
{
    open();
    select("Portrait");
    KvSavePresetDialog d(panel());
    const QString illegal = "<p>The collection name contains illegal character for collection name. \n"
                            "Please enter another name without using the following characters: / ? < > \\ : * | \" ^";
    ModalScript s;
    // The answers are queued before the click, in the order the dialogs will appear: each refused
    // name brings a message box and then a new input. "Portrait" is refused and "portrait"
    // accepted, so the check for duplicates respects case.
    s.input("a<b");
    s.box();
    s.input("Portrait");
    s.box();
    s.input("portrait");
    d.m_newCollectionButton_p->click();
    pump(30);
    EXPECT_TRUE(s.done());
    EXPECT_EQ(s.texts, QStringList({illegal, "<p>The Collection name you entered already exists. Please use another name."}));
    EXPECT_EQ(d.m_targetCollection, QString("portrait"));
    EXPECT_TRUE(d.m_newCollection);
    EXPECT_EQ(d.m_collectionList_p->currentItem()->text(), QString("portrait"));
    EXPECT_FALSE(panel()->m_collections.contains("portrait"));
    EXPECT_FALSE(QFileInfo(at("portrait")).exists());

    // Blanks only are a name; a cancelled input changes nothing.
    s.input("   ");
    // false cancels this input, so the second click leaves the target that the first one set.
    s.input("ignored", false);
    d.m_newCollectionButton_p->click();
    d.m_newCollectionButton_p->click();
    pump(30);
    EXPECT_EQ(d.m_targetCollection, QString("   "));
    // A click on another entry changes only the target.
    QListWidgetItem* general = d.m_collectionList_p->findItems("General", Qt::MatchExactly).first();
    QTest::mouseClick(d.m_collectionList_p->viewport(), Qt::LeftButton, {},
                      d.m_collectionList_p->visualItemRect(general).center());
    EXPECT_EQ(d.m_targetCollection, QString("General"));
    // The flag stays set after an existing collection is chosen, so it tells that one was made
    // here, not that the target is new.
    EXPECT_TRUE(d.m_newCollection);
}

TEST(SavePresetDialog, OkCancelAndWhatTheRecordTakes)
{
    KvSavePresetDialog d(nullptr);
    d.m_presetNameEdit_p->setText("Soft Glow");
    d.m_authorEdit_p->setText("  Ann   Lee  ");
    d.m_descriptionTextEdit_p->setHtml("<b>first</b><br>second");
    // exec() blocks, so the click is queued first and runs inside the dialog's event loop.
    QTimer::singleShot(0, [&] { d.m_buttonBox_p->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    EXPECT_EQ(d.m_presetName, QString("Soft Glow"));
    EXPECT_EQ(d.m_descriptionText, QString("first\nsecond"));
    PresetItem item;
    item.m_name = "Kept";
    // The record gets the author with outer blanks removed and inner runs reduced to one, but
    // keeps its own name: the dialog's name is not copied.
    item.setDataFromDlg(&d);
    EXPECT_EQ(item.m_author, QString("Ann Lee"));
    EXPECT_EQ(item.m_description, QString("first\nsecond"));
    EXPECT_EQ(item.m_name, QString("Kept"));

    // Escape: rejected, nothing taken.
    KvSavePresetDialog e(nullptr);
    e.m_presetNameEdit_p->setText("Other");
    QTimer::singleShot(0, [&] { QTest::keyClick(&e, Qt::Key_Escape); });
    EXPECT_EQ(e.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(e.m_presetName.isEmpty());

    // OK with an empty name is accepted; the browser refuses it afterwards.
    KvSavePresetDialog empty(nullptr);
    QTimer::singleShot(0, [&] { empty.m_buttonBox_p->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(empty.exec(), int(QDialog::Accepted));
    EXPECT_TRUE(empty.m_presetName.isEmpty());
}

TEST(PresetThumbFrame, ScalesIntoTheFrame)
{
    struct Case {
        QSize image, thumb;
    };
    // The picture is scaled until it meets 200 wide or 166 high, and the other side is one more
    // than the exact ratio: 400 x 300 gives a height of 150 + 1, and 100 x 200 a width of 83 + 1.
    // Small pictures are enlarged too, as 50 x 40 shows.
    const Case cases[] = {{QSize(400, 300), QSize(200, 151)}, {QSize(100, 200), QSize(84, 166)},
                          {QSize(50, 40), QSize(200, 161)}};
    for (const Case& c : cases) {
        QImage im(c.image, QImage::Format_RGB32);
        im.fill(Qt::darkCyan);
        PresetThumb t(&im, nullptr);
        ASSERT_NE(t.thumb(), nullptr);
        EXPECT_EQ(t.thumb()->size(), c.thumb) << c.image.width();
        EXPECT_EQ(t.objectName(), QString("thumbView"));
        EXPECT_EQ(t.label()->objectName(), QString("m_thumbViewLabel_p"));
        EXPECT_EQ(t.label()->pixmap(Qt::ReturnByValue).toImage().pixel(10, 10), QColor(Qt::darkCyan).rgb());
    }
}
