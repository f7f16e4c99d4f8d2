/*
 * Builds the small modal dialog for naming a template and holds the typed name in its line edit.
 * The caller fills or clears the edit, runs the dialog and reads the name afterwards. OK passes
 * through a check for characters a file name can't hold, while every cancelling route ends in
 * reject(), which empties the edit.
 */
#include "AddTemplate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "FormWidgets.h"
#include "SettingsFile.h"

void Ui_AddTemplate::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("AddTemplate"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(340, 120);
    label = placeWidget<QLabel>(dialog, "label", 20, 10, 300, 24);
    lineEdit = placeWidget<QLineEdit>(dialog, "lineEdit", 20, 40, 300, 28);
    lineEdit->setMaxLength(30);
    pushButton = placeWidget<QPushButton>(dialog, "pushButton", 60, 80, 90, 28);
    pushButton_2 = placeWidget<QPushButton>(dialog, "pushButton_2", 190, 80, 90, 28);
    retranslateUi(dialog);
    // Wires the on_<object>_<signal> slots by object name, so it has to run after the buttons
    // exist; renaming a button or its slot breaks the connection.
    QMetaObject::connectSlotsByName(dialog);
}

void Ui_AddTemplate::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QCoreApplication::translate("AddTemplate", "模板名称"));
    label->setText(QCoreApplication::translate("AddTemplate", "使用者模板名称（不超过30个字符）"));
    pushButton->setText(QCoreApplication::translate("AddTemplate", "确定"));
    pushButton_2->setText(QCoreApplication::translate("AddTemplate", "取消"));
}

AddTemplate::AddTemplate(QWidget* parent) : QDialog(parent), ui(new Ui_AddTemplate) {
    ui->setupUi(this);
}

AddTemplate::~AddTemplate() {
    delete ui;
}

void AddTemplate::clearLineEdit() {
    ui->lineEdit->clear();
}

// A name over the edit's 30 characters is cut to that length.
void AddTemplate::setLineEdit(const QString& name) {
    ui->lineEdit->setText(name);
}

QString AddTemplate::getTemplateName() const {
    return ui->lineEdit->text();
}

void AddTemplate::on_pushButton_clicked() {
    // A null character means that nothing forbidden was found.
    const QChar bad = SettingsFile::forbiddenCharacter(ui->lineEdit->text());
    if (!bad.isNull()) {
        QMessageBox::information(nullptr, QStringLiteral("提示"),
                                 QStringLiteral("文件名字不能含有\"%1\"").arg(bad));
        // The dialog stays open with the text intact, so the name can be corrected.
        return;
    }
    QDialog::accept();
}

void AddTemplate::on_pushButton_2_clicked() {
    reject();
}

// Escape and the close button count as Cancel: no name is left behind.
void AddTemplate::reject() {
    ui->lineEdit->clear();
    QDialog::reject();
}
