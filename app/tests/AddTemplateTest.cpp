// The template name dialog, offscreen.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AddTemplate.h"
#include "AppTestSupport.h"

namespace {

// Runs the real dialog through its modal loop and checks the form, which names it refuses, and
// what each way of closing it leaves in the name field. Since exec() blocks, the click or key that
// ends it is queued on a zero timer beforehand and fires once the loop runs. The first test feeds
// a table of names to one dialog; the second covers the length limit, Escape and the cancel
// button.
TEST(AddTemplateDialog, FormAndNames) {
    AddTemplate dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("AddTemplate"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("模板名称"));
    EXPECT_EQ(dialog.size(), QSize(340, 120));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("pushButton"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    // Stops the test here, since the lines below dereference these pointers.
    ASSERT_TRUE(edit && ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));

    // "a,b.c" has a comma before its dot, yet the expected message names only the dot. An empty
    // name counts as accepted.
    struct Case {
        QString typed;
        QString refusal;  // the message, empty when accepted
    } cases[] = {{QStringLiteral("a,b.c"), QStringLiteral("文件名字不能含有\".\"")},
                 {QStringLiteral("(copy)"), QStringLiteral("文件名字不能含有\"(\"")},
                 {QStringLiteral("x;y"), QStringLiteral("文件名字不能含有\";\"")},
                 {QStringLiteral("copy 2"), QString()},
                 {QStringLiteral("草稿-2"), QString()},
                 {QStringLiteral("scan_600"), QString()},
                 {QString(), QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        MessageBoxCatcher boxes;
        // One dialog serves all the cases, so text left from the previous one would join the new
        // name.
        dialog.clearLineEdit();
        dialog.show();
        // The test's key map knows ASCII only; other scripts arrive as an input method would put them.
        bool ascii = true;
        // 草 is U+8349, above 0x80, so "草稿-2" is inserted whole. An empty name stays ASCII and
        // types nothing.
        for (const QChar ch : c.typed) ascii = ascii && ch.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, c.typed);
        else
            edit->insert(c.typed);
        // The click returns once its message box is answered; a refused name leaves the dialog open,
        // which is then ended with 2.
        QTimer::singleShot(0, ok, [ok, &dialog] {
            ok->click();
            // An accepted name has already hidden the dialog, so its result stands. The 2 differs
            // from Rejected (0) and Accepted (1), so it can only come from here.
            if (dialog.isVisible()) dialog.done(2);
        });
        const int result = dialog.exec();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(boxes.texts.isEmpty());
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_EQ(dialog.getTemplateName(), c.typed);
        } else {
            EXPECT_EQ(boxes.texts, QStringList{c.refusal});
            EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("提示")});
            EXPECT_EQ(result, 2) << "a refused name keeps the dialog open";
            // Refusal leaves the typed text in place, unlike Escape and cancel in the next test.
            EXPECT_EQ(dialog.getTemplateName(), c.typed);
        }
    }
}

TEST(AddTemplateDialog, LengthCancelAndEscape) {
    AddTemplate dialog;
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    ASSERT_TRUE(edit);
    const QString thirty(30, QLatin1Char('n'));
    // 33 characters go in and the first 30 remain, so the limit also holds for text set by code.
    dialog.setLineEdit(thirty + QStringLiteral("xyz"));
    EXPECT_EQ(dialog.getTemplateName(), thirty);
    dialog.show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("q"));
    EXPECT_EQ(dialog.getTemplateName(), thirty);

    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.getTemplateName().isEmpty());

    // Escape emptied the field, so it is filled again; otherwise the last check would pass even if
    // cancel cleared nothing.
    dialog.setLineEdit(QStringLiteral("named"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.getTemplateName().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
