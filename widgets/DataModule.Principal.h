// Tdm: the program's general service object, one instance created at start-up after the
// data service object (whose connection it upgrades) and before the NF-e object. It holds
// the pending-update flag and the styles every list window shares (grid rows, headers,
// selection, editors).
#pragma once

#include "core/Beans.Smtp.h"
#include "core/Helper.Cep.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>

class QAbstractItemView;

// A grid style: background (invalid = the grid's own) and text colour.
struct TEstiloGrade {
  QColor Fundo;
  QColor Texto;
};

class Tdm : public QObject {
  Q_OBJECT
public:
  // Creates the single instance: runs the start-up upgrade of the database (an error is
  // shown in the "ERRO AO ATUALIZAR BANCO !" alert and start-up goes on) and clears the
  // pending-update flag. A second call returns the same instance. aAtualizaBanco false
  // skips the upgrade (no settings file, or a database that did not open and was already
  // explained to the user).
  static Tdm &doCria(bool aAtualizaBanco = true);
  static void doLibera();
  static bool IsCriado();

  // True while a program update waits to be installed.
  bool FIsPossuiAtualizacao = false;

  const TEstiloGrade cxStyleHeaderAzul{QColor(0x14, 0x3A, 0x74), Qt::white};
  const TEstiloGrade cxStyleGroup{QColor(0xFF, 0xFF, 0xD7), QColor(0x14, 0x3A, 0x74)};
  const TEstiloGrade cxStyleZebraCinza{QColor(0xEE, 0xEE, 0xEE), QColor(0x38, 0x38, 0x38)};
  const TEstiloGrade cxStyleConteudo{QColor(), QColor(0x38, 0x38, 0x38)};
  const TEstiloGrade cxStyleSelecao{QColor(0xFA, 0xB6, 0x6B), QColor(0x38, 0x38, 0x38)};
  const TEstiloGrade cxStyleLinhaVermelha{QColor(0xFF, 0x00, 0x00), Qt::white};
  const TEstiloGrade cxStyleLinhaAmarela{QColor(0x80, 0x80, 0x00), Qt::white};
  const TEstiloGrade cxStyleLinhaVerde{QColor(0x16, 0xA0, 0x85), Qt::white};
  const TEstiloGrade cxStyleLinhaVermelhoClaro{QColor(0xFF, 0x82, 0x82), QColor(0x38, 0x38, 0x38)};
  const TEstiloGrade cxStyleLinhaLaranja{QColor(0xDF, 0x71, 0x02), Qt::white};
  const TEstiloGrade cxStyleLinhaAzul{QColor(0x00, 0x00, 0x80), Qt::white};
  const TEstiloGrade cxStyleLinhaRoxo{QColor(0x80, 0x00, 0x80), Qt::white};

  // Every input field of the program.
  const TEstiloGrade cxStyleEditor{QColor(0xFF, 0xFF, 0xC4), QColor(0x46, 0x46, 0x46)};

  // The start-up column additions of the database; raises their error with its message.
  static void doExecutaAtualizacoes();

  // Postal-code look-up (ViaCEP, then OpenCEP): see TConsultaCep::doConsultar.
  Cep::TEndereco DoConsultaCEP(const QString &acep) const;
  // The SMTP settings offered by the makers' service; the caller owns the result. Failures
  // raise "[ERRO AO CONSULTAR:] " + their text.
  std::unique_ptr<TConfigSmtp> doRequestSmtp() const;
  // Inactive-company guard for write actions: when the selected emitter (current row of
  // cdsEmissores) has STATUS "INATIVO", shows the "ALERTA !" dialog and raises
  // EAbortSilencioso, which the window handlers swallow. Otherwise returns at once.
  void doVerificaPermissao() const;

  // Style sheet of the input fields, applied to the whole application at start-up.
  QString doEstiloEditores() const;
  // Header, zebra rows, content text and selection of a list window's grid.
  void doAplicaEstiloGrade(QAbstractItemView *aGrade) const;

private:
  Tdm() = default;
};

// The instance made by Tdm::doCria; raises EVelarix before it exists.
Tdm &dm();
