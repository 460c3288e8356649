// The accountant package of a month (or a year): the month's document files zipped by kind,
// the PDF listings of authorized and cancelled invoices and of voided ranges, and the mail
// that carries them. Shared by the accountant window and `velarix contador`.
#pragma once

#include "core/Mail.Smtp.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class TConfigSmtp;
class TReport;
class TTabelaMemoria;

struct TPeriodoContador {
  QDate Inicio, Fim;
};

class TContadorNfe {
public:
  using TStatus = std::function<void(const QString &)>;

  static TPeriodoContador doPeriodoMes(int aAno, int aMes);
  static TPeriodoContador doPeriodoAno(int aAno);
  // The month the window proposes: the previous one (January proposes December before).
  static QDate doMesProposto(const QDate &aHoje);
  static QString NomeMes(int aMes); // "JANEIRO" ... "DEZEMBRO"

  // The month folder of the current emitter: ARQUIVOS/<CNPJ>/NFe/<YYYYMM>/.
  static QString doPastaMes(int aAno, int aMes);

  // The listings. aTipo: "E" authorized, "C" cancelled, "I" voidings, "A" annual (authorized
  // over the year). Fails with "Não existem dados para o período !" (voidings: "Não existem
  // inutilizações para o período !") when there are no rows. Writes the PDF aArquivo.
  static void doExportaListagem(const QString &aTipo, int aAno, int aMes, const QString &aArquivo);
  // The same listing laid out into aReport (for the on-screen preview).
  static void doPreparaListagem(const QString &aTipo, int aAno, int aMes, TReport &aReport);
  // Title of a listing as printed.
  static QString TituloListagem(const QString &aTipo, int aAno, int aMes);

  // Every "*.xml" of aPasta (sorted), deflated into aZip under its own name; the zip is
  // replaced when it exists. aStatus receives each file name as it is added.
  static void doZipar(const QString &aPasta, const QString &aZip, const TStatus &aStatus = {});

  // Builds the month package and returns its files in attaching order. aSaida empty: zips in
  // the month folder and listings in the program folder; else everything in aSaida.
  static QStringList doMontaPacoteMensal(int aAno, int aMes, const QString &aSaida,
                                         const TStatus &aStatus = {});
  // The annual listing ("RelatorioAnualAutorizadas_" + Y + ".pdf"), made when the selected
  // month folder holds "NFe".
  static QStringList doMontaPacoteAnual(int aAno, int aMes, const QString &aSaida,
                                        const TStatus &aStatus = {});

  // The mail to the accountant: HTML body (line breaks as "<br>"), every file attached with
  // the inline disposition; checks the address, subject and body first.
  static TMensagemEmail doMensagem(const QString &aPara, const QString &aCopia,
                                   const QString &aAssunto, const QString &aCorpo,
                                   const QStringList &aArquivos);
  // Subject and body the window proposes for the current emitter.
  static QString AssuntoPadrao(const QString &aRazaoSocial);
  static QString CorpoPadrao(const QString &aRazaoSocial);
  // Sends synchronously, reporting the steps ("Iniciando processo de envio ...").
  static void doEnviar(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                       const TStatus &aStatus = {});

  // "ATUALIZAR CONFIGURAÇÕES SMTP": asks the makers' service for its SMTP settings and stores
  // them in the current emitter (doGravaConfigSmtp).
  static void doAtualizaConfigSmtp();
  // Writes server, user, password (encrypted at rest), port and the SSL/TLS flags ("T" when
  // the authentication kind is "SSL" / "TLS", else "F") into the current emitter's row with
  // one UPDATE by ID_EMPRESA, then reloads the emitter list.
  static void doGravaConfigSmtp(const TConfigSmtp &aConfig);
};
