// The title bar both update windows share: the window title on the left and a close
// button that rejects the dialog. Styled through the dialog's own sheet (#pnlTitulo,
// #lblTitulo, #imgFechar).
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

inline void doMontaBarraTitulo(QDialog *aJanela, QVBoxLayout *aLayout) {
  auto *barra = new QWidget(aJanela);
  barra->setObjectName(QStringLiteral("pnlTitulo"));
  barra->setAttribute(Qt::WA_StyledBackground);
  auto *layoutBarra = new QHBoxLayout(barra);
  auto *titulo = new QLabel(aJanela->windowTitle(), barra);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  auto *fechar = new QToolButton(barra);
  fechar->setObjectName(QStringLiteral("imgFechar"));
  fechar->setText(QStringLiteral("\u2715"));
  QObject::connect(fechar, &QToolButton::clicked, aJanela, &QDialog::reject);
  layoutBarra->addWidget(titulo, 1);
  layoutBarra->addWidget(fechar);
  aLayout->addWidget(barra);
}
