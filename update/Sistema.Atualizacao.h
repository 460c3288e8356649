// TSistemaAtualizacao: the program updater. Reads the version descriptor
// "VersaoServidor.ini" of the update server (accepted only with a valid detached signature
// "VersaoServidor.ini.sig" under the update public key), decides per component whether
// an update is due against "VersaoLocal.ini", the program file on disk and the database
// version, and installs what is due: the database script through a hook, the program file
// by renaming (the previous one kept as the backup), schemas, report templates and images
// unpacked into their folders, libraries staged in "DLLs_temp" and moved at the next
// start (CopiarDLLsParaDestino). Every package must match the SHA-256 the descriptor
// announces for it before anything is written; a failed component leaves its previous
// files in place.
//
// Installed from a package (THelperSystem::IsInstalado), the program files and libraries
// belong to the package: the updater reports a newer program and the package to install
// instead of replacing anything, and unpacks schemas, report templates and images into the
// program folder (the user's data folder), whose copies the program reads before the
// shipped ones.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The decision for one component of the descriptor.
struct TComponenteAtualizacao {
  QString Secao;          // "SQL", "Atualizacao", "SCHEMAS", "DANFE", "IMAGEM", "DLL"
  QString Nome;           // caption of the report line ("Schemas DF-e" ...)
  QString VersaoLocal;    // installed version (database version for "SQL")
  QString VersaoServidor; // offered version
  bool Pendente = false;
  QString Motivo;         // why, in Portuguese
  int LinhasScript = 0;   // "SQL": statements left after the cut
};

class TSistemaAtualizacao {
public:
  using TEvTexto = std::function<void(const QString &)>;
  using TEvUpdateBD = std::function<void(const QStringList &aInstrucoes, const QString &aVersao)>;
  using TEvProgresso = std::function<void(qint64 aRecebido, qint64 aTotal)>;
  using TEvReinicia = std::function<void(const QString &aPrograma)>;

  static std::shared_ptr<TSistemaAtualizacao> New(const QString &aSistema);
  explicit TSistemaAtualizacao(const QString &aSistema);

  // Section names of the descriptor and the local record.
  static inline const QString SECAO_PROGRAMA = QStringLiteral("Atualizacao");
  static inline const QString SECAO_SQL = QStringLiteral("SQL");
  static inline const QString SECAO_SCHEMAS = QStringLiteral("SCHEMAS");
  static inline const QString SECAO_DANFE = QStringLiteral("DANFE");
  static inline const QString SECAO_IMAGEM = QStringLiteral("IMAGEM");
  static inline const QString SECAO_DLL = QStringLiteral("DLL");
  static inline const QString PASTA_DLLS_TEMP = QStringLiteral("DLLs_temp");
  static inline const QString ARQUIVO_ASSINATURA = QStringLiteral("VersaoServidor.ini.sig");

  void SetVersaoBanco(const QString &aVersao) { FUltimaVersaoBanco = aVersao; }
  void SetForcarAtualizacaoGeral(bool aForcar) { FForcarAtualizacao = aForcar; }
  // Only these sections are installed by ExecutarAtualizacaoComIni (empty: all); the
  // update window uses it for its single-component buttons.
  void SetSomenteSecoes(const QStringList &aSecoes) { FSomenteSecoes = aSecoes; }
  // false leaves the database script out of checks and installs (no database at hand).
  void SetAvaliaBanco(bool aAvalia) { FAvaliaBanco = aAvalia; }
  void SetEventoLog(TEvTexto aEvento) { FEvLog = std::move(aEvento); }
  void SetEventoReport(TEvTexto aEvento) { FEvReport = std::move(aEvento); }
  void SetEventoUpdateBD(TEvUpdateBD aEvento) { FEvUpdateBD = std::move(aEvento); }
  void SetEventoProgresso(TEvProgresso aEvento) { FEvProgresso = std::move(aEvento); }
  // Replaces the restart (default: start the program file detached).
  void SetEventoReinicia(TEvReinicia aEvento) { FEvReinicia = std::move(aEvento); }
  // Base address of the update server (default: setting PARAMETROS/URL_ATUALIZACAO).
  void SetUrlBase(const QString &aUrl);
  // Program folder (default: THelperSystem::doPastaPrograma()).
  void SetPastaPrograma(const QString &aPasta) { FPasta = aPasta; }
  // PEM file of the update public key (default: setting PARAMETROS/CHAVE_PUBLICA_ATUALIZACAO,
  // else "atualizacao/chave-publica.pem" of the program folder).
  void SetChavePublica(const QString &aArquivo) { FChavePublica = aArquivo; }
  // Installed mode (default: THelperSystem::IsInstalado()) and the folder of the installed
  // program files with their shipped resources (default: the running executable's folder
  // and THelperSystem::doPastaRecursos()).
  void SetModoInstalado(bool aInstalado) { FInstalado = aInstalado; }
  void SetPastaInstalacao(const QString &aExecutavel, const QString &aRecursos) {
    FPastaExecutavel = aExecutavel;
    FPastaRecursos = aRecursos;
  }
  bool IsModoInstalado() const { return FInstalado; }
  // Where the package of version aVersao is offered: descriptor key "Atualizacao"/"PACOTE"
  // (resolved against the server folder), default "velarix_" + version + "_amd64.deb" there.
  QString UrlPacote(const QString &aVersao) const;

  QString UrlBase() const { return FUrlBase; }
  // Folder of this program on the server: base + "atualizacao/" + folder name + "/".
  QString UrlPastaSistema() const;
  QString PastaPrograma() const { return FPasta; }
  QString ArquivoChavePublica() const;
  bool IsPossuiAtualizacao() const { return FPossuiAtualizacao; }
  const QStringList &ScriptAtualizacao() const { return FScriptAtualizacao; }

  // At program start: moves staged libraries into the program folder.
  void CopiarDLLsParaDestino();
  bool ExistemAtualizacoesPendentes(bool aBaixarIni);
  void RelatorioAtualizacaoPendente(bool aBaixarIni);
  // Installs every pending component and restarts the program. True when every step
  // went through (and the restart was started).
  bool ExecutarAtualizacaoComIni(bool aBaixarIni);

  // The decision for every component, in report order; raises EVelarix on a missing,
  // unsigned or badly signed descriptor. aBaixarIni downloads the descriptor first.
  QList<TComponenteAtualizacao> doAvaliaComponentes(bool aBaixarIni);

  // The database side shared by the windows and `velarix atualizar`: runs the statements
  // on aConexao and records the version (TB_LOG_VERSAO created when missing); a failing
  // statement becomes a report line and records nothing.
  static TEvUpdateBD EventoUpdateBDPadrao(iConexaoPtr aConexao, TEvTexto aReport);
  // Newest version recorded in the database; errors raised as "[UltimaVersaoNoBanco] " + text.
  static QString UltimaVersaoNoBanco(iConexaoPtr aConexao);

  // Version helpers.
  static bool VersaoOnlineEhMaior(const QString &aLocal, const QString &aOnline);
  // Version of a program file on disk (empty when missing).
  static QString VersaoExecutavel(const QString &aArquivo);

private:
  void doLog(const QString &aTexto) const;
  void doReport(const QString &aTexto) const;
  void doReportErro(const QString &aMensagem) const;
  QString Arquivo(const QString &aNome) const;
  QString ArquivoPrograma(const QString &aSufixo = QString()) const;
  QString LeServidor(const QString &aSecao, const QString &aChave) const;
  QString LeLocal(const QString &aSecao, const QString &aChave, const QString &aPadrao) const;
  void GravaLocal(const QString &aSecao, const QString &aChave, const QString &aValor) const;
  QString UrlDe(const QString &aSecao) const;
  bool IsDescritorValido(QString *aErro = nullptr) const;
  void doBaixarIniServidor();
  void doPreparaDescritor(bool aBaixarIni);
  // Downloads the package of aSecao, checks its digest and saves it as aArquivo.
  void doBaixarPacote(const QString &aSecao, const QString &aArquivo);
  bool IsComponentePendente(const QString &aSecao, const QString &aPadraoLocal) const;
  bool doPreparaScript(); // "SQL": download + cut when due; true when lines remain
  void doAtualizaPrograma();
  void doAtualizaPacote(const QString &aSecao, const QString &aZip, const QString &aPrefixo);
  // Installed mode: a target folder of the program folder that is still missing starts as a
  // copy of its shipped counterpart, so that a package holding a few files does not hide the
  // other shipped ones.
  void doSemeiaPasta(const QString &aPasta) const;

  QString FSistema;
  QString FUrlBase;
  QString FPasta;
  QString FChavePublica;
  bool FInstalado = false;
  QString FPastaExecutavel;
  QString FPastaRecursos;
  QString FUltimaVersaoBanco;
  bool FForcarAtualizacao = false;
  bool FAvaliaBanco = true;
  QStringList FSomenteSecoes;
  bool IsSecaoPermitida(const QString &aSecao) const {
    return FSomenteSecoes.isEmpty() || FSomenteSecoes.contains(aSecao);
  }
  bool FPossuiAtualizacao = false;
  QStringList FScriptCompleto;
  QStringList FScriptAtualizacao;
  TEvTexto FEvLog;
  TEvTexto FEvReport;
  TEvUpdateBD FEvUpdateBD;
  TEvProgresso FEvProgresso;
  TEvReinicia FEvReinicia;
};
