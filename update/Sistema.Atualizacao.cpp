/*
 * Brings a program folder up to the versions that a signed descriptor on the update server
 * announces. doPreparaDescritor comes first: it fetches the descriptor when asked and verifies the
 * saved copy, and the decisions after it rest on what LeServidor and LeLocal read from the server
 * and local version files. doAvaliaComponentes lists what is pending, while
 * ExecutarAtualizacaoComIni installs in the order script, program, packages. Downloads go through
 * doBaixarPacote, which holds them to the descriptor's SHA-256. Libraries are only staged, and
 * CopiarDLLsParaDestino moves them in later. When FInstalado is set, neither program nor libraries
 * are replaced.
 */
#include "update/Sistema.Atualizacao.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.System.h"
#include "db/Atualizacao.Banco.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "db/Service.LogAtualizacao.h"
#include "update/Sistema.Atualizacao.Pacote.h"
#include "update/Sistema.Atualizacao.Seguranca.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace {
const QString CHAVE_PASTA_ATUALIZACAO = QStringLiteral("PASTA_ATUALIZACAO");
const QString PASTA_ATUALIZACAO_PADRAO = QStringLiteral("velarix");
const QString CHAVE_CHAVE_PUBLICA = QStringLiteral("CHAVE_PUBLICA_ATUALIZACAO");
const QString CHAVE_PUBLICA_PADRAO = QStringLiteral("atualizacao/chave-publica.pem");
// Used for the descriptor and its signature; package downloads set their own value in
// doBaixarPacote.
const int TIMEOUT_DOWNLOAD_MS = 15000;

QString doAjusta13(const QString &aVersao) { return aVersao.leftJustified(13, ' ', true); }

// A file that is missing or unreadable gives the same empty result as an empty one; callers treat
// them all as absent.
QByteArray doLeArquivo(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Through QSaveFile the old content stays in place until commit succeeds, so a failed write does
// not leave a truncated file.
void doGravaArquivo(const QString &aArquivo, const QByteArray &aDados) {
  QSaveFile f(aArquivo);
  if (!f.open(QIODevice::WriteOnly) || f.write(aDados) != aDados.size() || !f.commit())
    throw EVelarix(QStringLiteral("Não foi possível gravar %1: %2").arg(aArquivo, f.errorString()));
}

// A folder named by the descriptor must stay inside the program folder.
QString doPastaDestino(const QString &aPasta, const QString &aDestino) {
  QString destino = aDestino.trimmed();
  destino.replace('\\', '/');
  while (destino.endsWith('/'))
    destino.chop(1);
  // An empty name, or one made only of slashes, means the program folder itself.
  if (destino.isEmpty()) return QDir::cleanPath(aPasta);
  const QString base = QDir::cleanPath(QDir(aPasta).absolutePath());
  const QString alvo = QDir::cleanPath(base + '/' + destino);
  // The absolute test is needed beside the prefix test: "/etc" joined to the base would clean to a
  // path under it and pass. "../x" fails the prefix test and "C:/x" the colon test.
  if (QDir::isAbsolutePath(destino) || destino.contains(QLatin1String(":")) ||
      !alvo.startsWith(base + '/'))
    throw EVelarix(QStringLiteral("Pasta de destino \"%1\" fora da pasta do programa recusada.")
                       .arg(aDestino));
  return alvo;
}

QList<qlonglong> doPartes(const QString &aVersao) {
  QString v = aVersao;
  v.remove(' ');
  QList<qlonglong> partes;
  for (const QString &p : v.split('.'))
    partes << p.toLongLong();
  while (!partes.isEmpty() && partes.last() == 0)
    partes.removeLast();
  return partes;
}

const QStringList &SecoesPacote() {
  // Built on the first call, not at program start, so it does not depend on the order in which
  // static objects are set up. The order here is the order of the packages in the evaluated list.
  static const QStringList s{TSistemaAtualizacao::SECAO_SCHEMAS, TSistemaAtualizacao::SECAO_DANFE,
                             TSistemaAtualizacao::SECAO_IMAGEM, TSistemaAtualizacao::SECAO_DLL};
  return s;
}

// Names shown to the user. A section not matched above falls through to the library name, so a new
// section needs its own line here.
QString NomeComponente(const QString &aSecao) {
  if (aSecao == TSistemaAtualizacao::SECAO_SQL) return QStringLiteral("Instruções SQL");
  if (aSecao == TSistemaAtualizacao::SECAO_PROGRAMA) return QStringLiteral("Executável Principal");
  if (aSecao == TSistemaAtualizacao::SECAO_SCHEMAS) return QStringLiteral("Schemas DF-e");
  if (aSecao == TSistemaAtualizacao::SECAO_DANFE) return QStringLiteral("Layout DANFE");
  if (aSecao == TSistemaAtualizacao::SECAO_IMAGEM) return QStringLiteral("Imagens do Sistema");
  return QStringLiteral("DLLs do Sistema");
}
} // namespace

std::shared_ptr<TSistemaAtualizacao> TSistemaAtualizacao::New(const QString &aSistema) {
  return std::make_shared<TSistemaAtualizacao>(aSistema);
}

// applicationDirPath needs an application object; without one the program folder stands in for the
// executable's folder.
TSistemaAtualizacao::TSistemaAtualizacao(const QString &aSistema)
    : FSistema(aSistema), FPasta(THelperSystem::doPastaPrograma()),
      FInstalado(THelperSystem::IsInstalado()),
      FPastaExecutavel(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                    : FPasta),
      FPastaRecursos(THelperSystem::doPastaRecursos()) {
  SetUrlBase(THelperIni::doLeString(Constantes::SECAO_PARAMETROS, Constantes::CHAVE_URL_ATUALIZACAO,
                                    Constantes::URL_ATUALIZACAO_PADRAO));
}

// The final slash is kept as a rule because UrlPastaSistema appends to this text directly. An
// empty address stays empty.
void TSistemaAtualizacao::SetUrlBase(const QString &aUrl) {
  FUrlBase = aUrl.trimmed();
  if (!FUrlBase.isEmpty() && !FUrlBase.endsWith('/')) FUrlBase += '/';
}

// The result must end in a slash: QUrl::resolved replaces whatever follows the last slash, so
// without it a relative package name would take the place of the folder instead of going inside
// it.
QString TSistemaAtualizacao::UrlPastaSistema() const {
  const QString pasta = THelperIni::doLeString(Constantes::SECAO_PARAMETROS, CHAVE_PASTA_ATUALIZACAO,
                                               PASTA_ATUALIZACAO_PADRAO);
  return FUrlBase + QStringLiteral("atualizacao/") + pasta + '/';
}

// A key path set on the object wins over the one in the settings. Relative paths are completed
// from the folder chosen below, while an absolute path is kept as it is.
QString TSistemaAtualizacao::ArquivoChavePublica() const {
  QString arquivo = FChavePublica;
  if (arquivo.isEmpty())
    arquivo = THelperIni::doLeString(Constantes::SECAO_PARAMETROS, CHAVE_CHAVE_PUBLICA,
                                     CHAVE_PUBLICA_PADRAO);
  // Installed, the key that signs the updates is the one the package shipped, not a file of
  // the user's folder.
  return QDir(FInstalado ? FPastaRecursos : FPasta).absoluteFilePath(arquivo);
}

QString TSistemaAtualizacao::UrlPacote(const QString &aVersao) const {
  QString pacote = LeServidor(SECAO_PROGRAMA, QStringLiteral("PACOTE"));
  if (pacote.isEmpty()) pacote = QStringLiteral("velarix_%1_amd64.deb").arg(aVersao);
  return QUrl(UrlPastaSistema()).resolved(QUrl(pacote)).toString();
}

void TSistemaAtualizacao::doLog(const QString &aTexto) const {
  if (FEvLog) FEvLog(aTexto);
}

void TSistemaAtualizacao::doReport(const QString &aTexto) const {
  if (FEvReport) FEvReport(aTexto);
}

void TSistemaAtualizacao::doReportErro(const QString &aMensagem) const {
  doReport(QStringLiteral("\r\n-------------------\r\n") + aMensagem);
}

QString TSistemaAtualizacao::Arquivo(const QString &aNome) const {
  return QDir(FPasta).absoluteFilePath(aNome);
}

// aSufixo gives the neighbours of the program file that doAtualizaPrograma uses, such as "_TMP"
// and "_BKP". When installed, the program is looked up beside the running executable and not in
// FPasta.
QString TSistemaAtualizacao::ArquivoPrograma(const QString &aSufixo) const {
  if (FInstalado) return QDir(FPastaExecutavel).absoluteFilePath(FSistema + aSufixo);
  return Arquivo(FSistema + aSufixo);
}

// Reads the saved descriptor, so a value means something only after doPreparaDescritor has
// accepted that file. A missing key gives an empty text, which callers take as "not offered".
QString TSistemaAtualizacao::LeServidor(const QString &aSecao, const QString &aChave) const {
  return THelperIni::doLeString(aSecao, aChave, QString(),
                                Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR))
      .trimmed();
}

QString TSistemaAtualizacao::LeLocal(const QString &aSecao, const QString &aChave,
                                     const QString &aPadrao) const {
  return THelperIni::doLeString(aSecao, aChave, aPadrao, Arquivo(Constantes::ARQUIVO_VERSAO_LOCAL))
      .trimmed();
}

void TSistemaAtualizacao::GravaLocal(const QString &aSecao, const QString &aChave,
                                     const QString &aValor) const {
  THelperIni::doGravaString(aSecao, aChave, aValor, Arquivo(Constantes::ARQUIVO_VERSAO_LOCAL));
}

QString TSistemaAtualizacao::UrlDe(const QString &aSecao) const {
  const QString bruto = LeServidor(aSecao, QStringLiteral("URL"));
  // Must come before the resolving step: an empty reference would resolve to the folder's own
  // address and hide the missing key.
  if (bruto.isEmpty()) return QString();
  const QUrl url = QUrl(UrlPastaSistema()).resolved(QUrl(bruto));
  return url.toString();
}

// Tells whether aOnline is strictly newer than aLocal. An empty local version is older than
// anything, even than an empty online one, because it is tested first; callers for which that
// matters check the server version themselves.
bool TSistemaAtualizacao::VersaoOnlineEhMaior(const QString &aLocal, const QString &aOnline) {
  if (aLocal.trimmed().isEmpty()) return true;
  if (aOnline.trimmed().isEmpty()) return false;
  // Part by part, so that 3.1.0.0 is newer than 3.0.0.12.
  const QList<qlonglong> local = doPartes(aLocal), online = doPartes(aOnline);
  for (int i = 0; i < std::max(local.size(), online.size()); ++i) {
    const qlonglong l = local.value(i), o = online.value(i);
    if (o != l) return o > l;
  }
  return false;
}

// An empty result stands for "no such program"; doAtualizaPrograma also uses it to reject a
// download that carries no version.
QString TSistemaAtualizacao::VersaoExecutavel(const QString &aArquivo) {
  if (!QFileInfo::exists(aArquivo)) return QString();
  return THelperSystem::doGetBuildInfo(aArquivo);
}

// ---- descriptor --------------------------------------------------------------------

bool TSistemaAtualizacao::IsDescritorValido(QString *aErro) const {
  // Without the public key nothing can be verified, so its absence refuses the descriptor before
  // the other files are read.
  const QString arqChave = ArquivoChavePublica();
  const QByteArray chave = doLeArquivo(arqChave);
  if (chave.isEmpty()) {
    if (aErro)
      *aErro = QStringLiteral("Chave pública de atualização não encontrada: %1").arg(arqChave);
    return false;
  }
  const QByteArray descritor = doLeArquivo(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR));
  const QByteArray assinatura = doLeArquivo(Arquivo(ARQUIVO_ASSINATURA));
  // Told apart from a bad signature so that the user gets the more exact message. A missing
  // descriptor skips this branch and ends in the general message at the bottom.
  if (!descritor.isEmpty() && assinatura.isEmpty()) {
    if (aErro)
      *aErro = QStringLiteral("O arquivo de versões não está assinado: falta a assinatura %1. "
                              "Nenhuma atualização será instalada.")
                   .arg(ARQUIVO_ASSINATURA);
    return false;
  }
  try {
    if (!descritor.isEmpty() &&
        TSegurancaAtualizacao::IsAssinaturaValida(descritor, assinatura, chave))
      return true;
  } catch (const std::exception &e) {
    // The verification raises when the key cannot be read, hence the key's path is added to the
    // text.
    if (aErro) *aErro = MensagemDaExcecao(e) + QStringLiteral(" (") + arqChave + ')';
    return false;
  }
  if (aErro)
    *aErro = QStringLiteral("Assinatura do arquivo de versões inválida ou ausente: nenhuma "
                            "atualização será instalada.");
  return false;
}

void TSistemaAtualizacao::doBaixarIniServidor() {
  // aAusente: the answer that says the file is not on the server (404/410 or an empty body);
  // empty = the plain HTTP status text.
  auto baixa = [](const QString &aUrl, const QString &aAusente) {
    const QString prefixo = QStringLiteral("[BaixarIniServidor URL: %1] ").arg(aUrl);
    THttpResposta resp;
    try {
      THttpRequisicao req;
      req.Url = aUrl;
      req.TimeoutMs = TIMEOUT_DOWNLOAD_MS;
      // 1 << 20 is 1048576, far below the 1 << 30 allowed for a package, since the descriptor and
      // its signature are small.
      req.TamanhoMaximo = 1 << 20;
      resp = THttpCliente::Executar(req);
    } catch (const std::exception &e) {
      EVelarix::doRelancaComPrefixo(prefixo, e);
    }
    const bool ausente =
        resp.Status == 404 || resp.Status == 410 || (resp.Status == 200 && resp.Corpo.isEmpty());
    // Applies to the signature alone, as the descriptor is requested with an empty aAusente; a 404
    // on the descriptor is reported by the next test as "Resposta HTTP 404".
    if (ausente && !aAusente.isEmpty()) throw EVelarix(prefixo + aAusente);
    if (resp.Status != 200 || resp.Corpo.isEmpty())
      throw EVelarix(prefixo + QStringLiteral("Resposta HTTP %1").arg(resp.Status));
    return resp.Corpo;
  };
  const QString url = UrlPastaSistema() + Constantes::ARQUIVO_VERSAO_SERVIDOR;
  // Both files are fetched and verified in memory before either is written, so a failed download
  // or a bad signature leaves the previously saved pair untouched.
  const QByteArray descritor = baixa(url, QString());
  const QByteArray assinatura = baixa(
      UrlPastaSistema() + ARQUIVO_ASSINATURA,
      QStringLiteral("O arquivo de versões não está assinado: o servidor não tem a assinatura %1. "
                     "Nenhuma atualização será instalada.")
          .arg(ARQUIVO_ASSINATURA));
  const QString arqChave = ArquivoChavePublica();
  const QByteArray chave = doLeArquivo(arqChave);
  if (chave.isEmpty())
    throw EVelarix(QStringLiteral("Chave pública de atualização não encontrada: %1").arg(arqChave));
  if (!TSegurancaAtualizacao::IsAssinaturaValida(descritor, assinatura, chave))
    throw EVelarix(QStringLiteral("[BaixarIniServidor URL: %1] Assinatura do arquivo de versões "
                                  "inválida: nenhuma atualização será instalada.")
                       .arg(url));
  // The two files belong together. If writing stops between them, the new descriptor meets the old
  // signature and IsDescritorValido refuses the pair.
  doGravaArquivo(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR), descritor);
  doGravaArquivo(Arquivo(ARQUIVO_ASSINATURA), assinatura);
}

// The gate before any decision or installation: it either returns with a verified descriptor on
// disk or throws. With aBaixarIni false it works from the copy saved earlier.
void TSistemaAtualizacao::doPreparaDescritor(bool aBaixarIni) {
  if (aBaixarIni) {
    doLog(QStringLiteral("Baixando INI do Servidor ..."));
    doBaixarIniServidor();
  }
  if (!QFileInfo::exists(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR)))
    throw EVelarix(QStringLiteral("Arquivo de versões %1 não encontrado.")
                       .arg(Constantes::ARQUIVO_VERSAO_SERVIDOR));
  // The saved copy is checked again on every use: a hand-edited file is refused.
  QString erro;
  if (!IsDescritorValido(&erro)) throw EVelarix(erro);
}

// ---- downloads ---------------------------------------------------------------------

void TSistemaAtualizacao::doBaixarPacote(const QString &aSecao, const QString &aArquivo) {
  // Address and digest are both required before the request is made, so an incomplete descriptor
  // section costs no download.
  const QString url = UrlDe(aSecao);
  const QString prefixo = QStringLiteral("[BaixarPacote URL: %1] ").arg(url);
  if (url.isEmpty())
    throw EVelarix(prefixo + QStringLiteral("endereço do pacote %1 ausente no arquivo de versões.")
                                 .arg(aSecao));
  // The digest comes from the signed descriptor, and so the descriptor's signature also covers the
  // package's content.
  const QString esperado = LeServidor(aSecao, QStringLiteral("SHA256"));
  if (esperado.isEmpty())
    throw EVelarix(prefixo + QStringLiteral("o arquivo de versões não traz o resumo SHA-256 do "
                                            "pacote %1; nada foi instalado.")
                                 .arg(aSecao));
  THttpResposta resp;
  try {
    THttpRequisicao req;
    req.Url = url;
    req.TimeoutMs = 0;
    req.TamanhoMaximo = qint64(1) << 30;
    // Passes the progress on to the listener, if there is one; the download itself does not depend
    // on it.
    req.Progresso = [this](qint64 aRecebido, qint64 aTotal) {
      if (FEvProgresso) FEvProgresso(aRecebido, aTotal);
      return true;
    };
    resp = THttpCliente::Executar(req);
  } catch (const std::exception &e) {
    EVelarix::doRelancaComPrefixo(prefixo, e);
  }
  if (resp.Status != 200 || resp.Corpo.isEmpty())
    throw EVelarix(prefixo + QStringLiteral("Resposta HTTP %1").arg(resp.Status));
  if (!TSegurancaAtualizacao::IsResumoConfere(resp.Corpo, esperado))
    throw EVelarix(prefixo + QStringLiteral("o resumo SHA-256 do pacote %1 não confere com o do "
                                            "arquivo de versões; nada foi instalado.")
                                 .arg(aSecao));
  // Written after the digest has matched, so a package that differs from the announced one does
  // not reach aArquivo.
  doGravaArquivo(aArquivo, resp.Corpo);
}

// ---- decisions ---------------------------------------------------------------------

bool TSistemaAtualizacao::IsComponentePendente(const QString &aSecao,
                                               const QString &aPadraoLocal) const {
  // No server version means never pending, not even when an update is forced.
  const QString servidor = LeServidor(aSecao, QStringLiteral("VERSAO"));
  if (servidor.isEmpty()) return false;
  // Forcing outranks both tests below: with FORCAR_ATUALIZACAO=1 the section is pending even if
  // ATUALIZAR is 0 or the versions are equal.
  if (FForcarAtualizacao || LeLocal(aSecao, QStringLiteral("FORCAR_ATUALIZACAO"), "0") == "1")
    return true;
  // ATUALIZAR defaults to "1", so a section is updated unless the local file says otherwise.
  return VersaoOnlineEhMaior(LeLocal(aSecao, QStringLiteral("VERSAO"), aPadraoLocal), servidor) &&
         LeLocal(aSecao, QStringLiteral("ATUALIZAR"), "1") == "1";
}

// Downloads the script, cuts it down for the database at FUltimaVersaoBanco and leaves the result
// in FScriptAtualizacao. Returns false when only blank lines remain. Both lists are cleared first,
// so a failed download cannot leave an earlier script behind.
bool TSistemaAtualizacao::doPreparaScript() {
  FScriptCompleto.clear();
  FScriptAtualizacao.clear();
  const QString arquivo = Arquivo(Constantes::SCRIPT_ATUALIZACAO);
  doBaixarPacote(SECAO_SQL, arquivo);
  const QByteArray bytes = doLeArquivo(arquivo);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString texto = utf8.decode(bytes);
  // Latin-1 gives a character to each byte, so this second reading cannot fail. It has to be the
  // fallback and not the first try, because UTF-8 text would also decode as Latin-1, with wrong
  // accents.
  if (utf8.hasError()) texto = QString::fromLatin1(bytes);
  // With the carriage returns gone, a script with Windows line ends splits into the same lines as
  // any other.
  texto.remove('\r');
  FScriptCompleto = texto.split('\n');
  FScriptAtualizacao = TAtualizacaoBanco::doCortaScript(
      FScriptCompleto, FUltimaVersaoBanco, TAtualizacaoBanco::TVarianteCorte::vcCentralAtualizacao);
  for (const QString &l : FScriptAtualizacao)
    if (!l.trimmed().isEmpty()) return true;
  return false;
}

// Gives one entry per component, pending or not, with the reason in Motivo. It is not a pure
// query: it may fetch the descriptor and, when the database is behind, the SQL script. Being
// offline or having a refused descriptor raises an exception, which the two reporting methods
// below turn into text.
QList<TComponenteAtualizacao> TSistemaAtualizacao::doAvaliaComponentes(bool aBaixarIni) {
  if (!THelperSystem::IsPossuiInternet(FUrlBase))
    throw EVelarix(QStringLiteral("Sem conexão com o servidor de atualização %1").arg(FUrlBase));
  doPreparaDescritor(aBaixarIni);
  QList<TComponenteAtualizacao> lista;
  const QString versaoServidor = LeServidor(SECAO_PROGRAMA, QStringLiteral("Versao"));
  const QString bloqueado = QStringLiteral("bloqueado (ATUALIZAR diferente de 1)");
  const QString forcado = QStringLiteral("forçado (FORCAR_ATUALIZACAO)");

  { // database script
    TComponenteAtualizacao c{SECAO_SQL, NomeComponente(SECAO_SQL), FUltimaVersaoBanco,
                             versaoServidor, false, QString(), 0};
    // The tests that need no download come first, and doPreparaScript runs only when all of them
    // pass. The database is compared with the program's version on the server, as the script
    // section has no version of its own here.
    if (!FAvaliaBanco) {
      c.Motivo = QStringLiteral("não avaliado (sem banco de dados)");
    } else if (LeLocal(SECAO_SQL, QStringLiteral("ATUALIZAR"), "1") != "1") {
      c.Motivo = bloqueado;
    } else if (UrlDe(SECAO_SQL).isEmpty()) {
      c.Motivo = QStringLiteral("sem script no servidor");
    } else if (!VersaoOnlineEhMaior(FUltimaVersaoBanco, versaoServidor)) {
      c.Motivo = QStringLiteral("banco de dados em dia");
    } else {
      c.Pendente = doPreparaScript();
      // Counts the lines that are not blank, the same measure by which doPreparaScript decides
      // that something is pending.
      for (const QString &l : FScriptAtualizacao)
        c.LinhasScript += l.trimmed().isEmpty() ? 0 : 1;
      c.Motivo = c.Pendente ? QStringLiteral("instruções pendentes")
                            : QStringLiteral("nenhuma instrução nova no script");
    }
    lista << c;
  }
  { // program file
    const QString local = VersaoExecutavel(ArquivoPrograma());
    TComponenteAtualizacao c{SECAO_PROGRAMA, NomeComponente(SECAO_PROGRAMA), local, versaoServidor,
                             false, QString(), 0};
    // The order sets the priority: a missing server version or a missing program file stops even a
    // forced update, while forcing comes before the version and ATUALIZAR tests.
    if (versaoServidor.isEmpty()) {
      c.Motivo = QStringLiteral("sem versão no servidor");
    } else if (local.isEmpty()) {
      c.Motivo = QStringLiteral("programa %1 não encontrado na pasta").arg(FSistema);
    } else if (FForcarAtualizacao ||
               LeLocal(SECAO_PROGRAMA, QStringLiteral("FORCAR_ATUALIZACAO"), "0") == "1") {
      c.Pendente = true;
      c.Motivo = forcado;
    } else if (!VersaoOnlineEhMaior(local, versaoServidor)) {
      c.Motivo = QStringLiteral("em dia");
    } else if (LeLocal(SECAO_PROGRAMA, QStringLiteral("ATUALIZAR"), "1") != "1") {
      c.Motivo = bloqueado;
    } else {
      c.Pendente = true;
      c.Motivo = QStringLiteral("versão mais nova no servidor");
    }
    // The entry stays pending so that the user hears of the new version, but the reason becomes
    // the package to install by hand.
    if (FInstalado && c.Pendente)
      c.Motivo = QStringLiteral("instale o pacote %1").arg(UrlPacote(versaoServidor));
    lista << c;
  }
  for (const QString &secao : SecoesPacote()) {
    const QString padrao = secao == SECAO_DLL ? QString() : QStringLiteral("0.0.0.0");
    const QString local = LeLocal(secao, QStringLiteral("VERSAO"), padrao);
    const QString servidor = LeServidor(secao, QStringLiteral("VERSAO"));
    TComponenteAtualizacao c{secao, NomeComponente(secao), local, servidor, false, QString(), 0};
    c.Pendente = IsComponentePendente(secao, padrao);
    // Overrides the result of IsComponentePendente; ExecutarAtualizacaoComIni skips the same
    // section, and the two must agree.
    if (FInstalado && secao == SECAO_DLL) {
      c.Pendente = false;
      c.Motivo = QStringLiteral("bibliotecas do pacote instalado (não substituídas)");
    } else if (servidor.isEmpty())
      c.Motivo = QStringLiteral("sem versão no servidor");
    else if (c.Pendente)
      c.Motivo = FForcarAtualizacao ||
                         LeLocal(secao, QStringLiteral("FORCAR_ATUALIZACAO"), "0") == "1"
                     ? forcado
                     : QStringLiteral("versão mais nova no servidor");
    else if (!VersaoOnlineEhMaior(local, servidor))
      c.Motivo = QStringLiteral("em dia");
    else
      c.Motivo = bloqueado;
    lista << c;
  }
  return lista;
}

// False means "nothing pending" as well as "could not tell": being offline or lacking a saved
// descriptor is silent, while an exception goes to the report. Callers that need the difference
// must listen to the report.
bool TSistemaAtualizacao::ExistemAtualizacoesPendentes(bool aBaixarIni) {
  FPossuiAtualizacao = false;
  try {
    doLog(QStringLiteral("Verificando Internet ..."));
    if (!THelperSystem::IsPossuiInternet(FUrlBase)) return false;
    if (!aBaixarIni && !QFileInfo::exists(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR)))
      return false;
    for (const TComponenteAtualizacao &c : doAvaliaComponentes(aBaixarIni))
      FPossuiAtualizacao = FPossuiAtualizacao || c.Pendente;
    return FPossuiAtualizacao;
  } catch (const std::exception &e) {
    doReportErro(MensagemDaExcecao(e));
    return false;
  }
}

// Writes as text what ExistemAtualizacoesPendentes answers as a flag. The closing "no updates"
// line appears only after a complete evaluation, so an early return for want of a connection or of
// a saved descriptor does not claim that all is up to date.
void TSistemaAtualizacao::RelatorioAtualizacaoPendente(bool aBaixarIni) {
  FPossuiAtualizacao = false;
  try {
    doLog(QStringLiteral("Verificando Internet ..."));
    if (!THelperSystem::IsPossuiInternet(FUrlBase)) return;
    if (!aBaixarIni && !QFileInfo::exists(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR))) return;
    for (const TComponenteAtualizacao &c : doAvaliaComponentes(aBaixarIni)) {
      if (!c.Pendente) continue;
      FPossuiAtualizacao = true;
      if (c.Secao == SECAO_SQL)
        doReport(QStringLiteral("Instruções SQL      : Existem instruções pendentes (%1 linhas)")
                     .arg(c.LinhasScript));
      else
        doReport(c.Nome.leftJustified(20) + QStringLiteral(": Local = v") +
                 doAjusta13(c.VersaoLocal) + QStringLiteral("-> Servidor = v") +
                 doAjusta13(c.VersaoServidor));
      if (FInstalado && c.Secao == SECAO_PROGRAMA)
        doReport(QStringLiteral("                      Instale o pacote da nova versão: ") +
                 UrlPacote(c.VersaoServidor));
    }
    if (!FPossuiAtualizacao) doReport(QStringLiteral("Não existem atualizações pendentes !"));
  } catch (const std::exception &e) {
    doReportErro(MensagemDaExcecao(e));
  }
}

// ---- installation ------------------------------------------------------------------

void TSistemaAtualizacao::doAtualizaPrograma() {
  // The three names share one folder, so the swap is made of renames: the download waits as _TMP,
  // the current program becomes _BKP and _TMP takes its name. Linux allows this while the program
  // is running.
  const QString atual = ArquivoPrograma(), temporario = ArquivoPrograma(QStringLiteral("_TMP")),
                copia = ArquivoPrograma(QStringLiteral("_BKP"));
  doBaixarPacote(SECAO_PROGRAMA, temporario);
  // The digest shows that the file is the announced one; this shows that it is a program with a
  // version, before the working one is touched.
  if (VersaoExecutavel(temporario).isEmpty()) {
    QFile::remove(temporario);
    throw EVelarix(QStringLiteral("O arquivo baixado não é um programa deste sistema; nada foi "
                                  "substituído."));
  }
  // The downloaded file is written as plain data without the execute bit, so it takes over the
  // current program's permissions.
  QFile::setPermissions(temporario, QFile::permissions(atual) | QFile::ExeOwner | QFile::ReadOwner |
                                        QFile::WriteOwner);
  // QFile::rename does not overwrite, so the backup of the previous update has to go before the
  // next one can be made.
  if (QFileInfo::exists(copia) && !QFile::remove(copia))
    throw EVelarix(QStringLiteral("Não foi possível apagar %1").arg(copia));
  if (!QFile::rename(atual, copia))
    throw EVelarix(QStringLiteral("Não foi possível renomear %1 para %2").arg(atual, copia));
  if (!QFile::rename(temporario, atual)) {
    QFile::rename(copia, atual); // the previous program stays the installed one
    throw EVelarix(QStringLiteral("Não foi possível renomear %1 para %2").arg(temporario, atual));
  }
  // An optional second copy in another folder under the program folder. By this point the new
  // program is already in place.
  const QString destino = LeServidor(SECAO_PROGRAMA, QStringLiteral("DESTINO"));
  if (!destino.isEmpty()) {
    const QString pasta = doPastaDestino(FPasta, destino);
    QDir().mkpath(pasta);
    const QString alvo = QDir(pasta).absoluteFilePath(FSistema);
    // QFile::copy refuses an existing target, hence the removal first.
    QFile::remove(alvo);
    if (!QFile::copy(atual, alvo))
      throw EVelarix(QStringLiteral("Não foi possível copiar o programa para %1").arg(pasta));
  }
}

// Downloads one package and installs it by kind: libraries are staged, the others are merged into
// their folder. The new version is recorded as the last step, so a failure leaves the section
// pending for the next run. aPrefixo tells the user which step an installation error came from.
void TSistemaAtualizacao::doAtualizaPacote(const QString &aSecao, const QString &aZip,
                                           const QString &aPrefixo) {
  const QString servidor = LeServidor(aSecao, QStringLiteral("VERSAO"));
  const QString zip = Arquivo(aZip);
  doBaixarPacote(aSecao, zip);
  try {
    if (aSecao == SECAO_DLL) {
      // Staged whole or not at all: the libraries move in at the next start.
      QDir temp(Arquivo(PASTA_DLLS_TEMP));
      // Files left from an earlier staging would otherwise be moved in together with the new ones.
      temp.removeRecursively();
      try {
        TPacoteAtualizacao::doDescompacta(zip, temp.absolutePath());
      } catch (...) {
        // A half-filled folder must not survive, because CopiarDLLsParaDestino takes whatever it
        // finds there.
        temp.removeRecursively();
        throw;
      }
      // Leaves before the version is recorded; CopiarDLLsParaDestino does that once the libraries
      // are really in place.
      return;
    }
    QString pasta = doPastaDestino(FPasta, LeServidor(aSecao, QStringLiteral("DESTINO")));
    if (FInstalado) {
      // DANFE: the folder as written, or "Report" for "REPORT", as the shipped one is spelt.
      QString semente = pasta;
      if (aSecao == SECAO_DANFE && !QDir(pasta).exists()) {
        // DESTINO "report/nfe" becomes "REPORT/NFE" and then "Report/NFE", the spelling under
        // which the shipped folder is looked up. A relative path of "." is the program folder
        // itself and is passed on as an empty name.
        const QString relativo = QDir(FPasta).relativeFilePath(pasta).toUpper();
        semente = doPastaDestino(FPasta, relativo == "." ? QString() : relativo)
                      .replace(QLatin1String("REPORT"), QLatin1String("Report"));
      }
      doSemeiaPasta(semente);
    }
    if (aSecao == SECAO_DANFE) {
      // The folder as written in upper case, else with "REPORT" spelt "Report".
      const QString relativo = QDir(FPasta).relativeFilePath(pasta);
      const QString maiusculo = doPastaDestino(FPasta, relativo == "." ? QString() : relativo.toUpper());
      const QString misto = QString(maiusculo).replace(QLatin1String("REPORT"), QLatin1String("Report"));
      // File names are case-sensitive on Linux, so both spellings are tried. Unlike the other
      // packages, layouts go only into a folder that already exists.
      if (QDir(maiusculo).exists())
        pasta = maiusculo;
      else if (QDir(misto).exists())
        pasta = misto;
      else
        throw EVelarix(QStringLiteral("Pasta de layouts %1 não encontrada.").arg(misto));
    }
    TPacoteAtualizacao::doInstala(zip, pasta);
  } catch (const std::exception &e) {
    // Has to throw: if it returned, the line below would record the new version for a package that
    // was not installed.
    EVelarix::doRelancaComPrefixo(aPrefixo, e);
  }
  GravaLocal(aSecao, QStringLiteral("VERSAO"), servidor);
}

// Fills a folder that does not exist yet with the shipped files, so that a package carrying only
// some of them lands on a full set. An existing folder is left alone, which keeps the files
// updated earlier.
void TSistemaAtualizacao::doSemeiaPasta(const QString &aPasta) const {
  const QString relativo = QDir(FPasta).relativeFilePath(aPasta);
  if (relativo == QLatin1String(".") || QDir(aPasta).exists()) return;
  const QString origem = QDir(FPastaRecursos).absoluteFilePath(relativo);
  // With nothing shipped under that name, an empty folder is enough for the package to unpack
  // into.
  if (!QFileInfo(origem).isDir() || QDir::cleanPath(origem) == QDir::cleanPath(aPasta)) {
    QDir().mkpath(aPasta);
    return;
  }
  QDirIterator it(origem, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString arquivo = it.next();
    const QString alvo = QDir(aPasta).absoluteFilePath(QDir(origem).relativeFilePath(arquivo));
    QDir().mkpath(QFileInfo(alvo).absolutePath());
    // Clears the name first, as QFile::copy does not overwrite.
    QFile::remove(alvo);
    if (!QFile::copy(arquivo, alvo))
      throw EVelarix(QStringLiteral("Não foi possível copiar %1 para %2").arg(arquivo, alvo));
    // Shipped files are read-only; the copy is the user's to update.
    QFile::setPermissions(alvo, QFile::permissions(alvo) | QFile::WriteOwner);
  }
}

// Runs the whole update and returns true also when there was nothing to do. False means no
// connection, no saved descriptor or a failure, and the last of these is reported. Steps finished
// before a failure stay done; each package records its own version, so a later run does not repeat
// those unless they are forced.
bool TSistemaAtualizacao::ExecutarAtualizacaoComIni(bool aBaixarIni) {
  try {
    doLog(QStringLiteral("Verificando Internet ..."));
    if (!THelperSystem::IsPossuiInternet(FUrlBase)) return false;
    if (!aBaixarIni && !QFileInfo::exists(Arquivo(Constantes::ARQUIVO_VERSAO_SERVIDOR)))
      return false;
    doPreparaDescritor(aBaixarIni);
    bool instalou = false;
    const QString versaoServidor = LeServidor(SECAO_PROGRAMA, QStringLiteral("Versao"));
    // Same conditions as in doAvaliaComponentes, plus the limit set by IsSecaoPermitida. Forcing
    // has no effect on the script: the version of the database alone decides what is run.
    if (FAvaliaBanco && IsSecaoPermitida(SECAO_SQL) && !UrlDe(SECAO_SQL).isEmpty() &&
        LeLocal(SECAO_SQL, QStringLiteral("ATUALIZAR"), "1") == "1" &&
        VersaoOnlineEhMaior(FUltimaVersaoBanco, versaoServidor)) {
      doLog(QStringLiteral("Baixando Script SQL ..."));
      if (doPreparaScript()) {
        doLog(QStringLiteral("Atualizando Banco de Dados ..."));
        if (FEvUpdateBD) FEvUpdateBD(FScriptAtualizacao, versaoServidor);
        instalou = true;
      }
    }
    const QString local = VersaoExecutavel(ArquivoPrograma());
    // Both versions must be known even when forced. Without a local version there is no program
    // file here to replace.
    if (IsSecaoPermitida(SECAO_PROGRAMA) && !versaoServidor.isEmpty() && !local.isEmpty() &&
        (FForcarAtualizacao ||
         LeLocal(SECAO_PROGRAMA, QStringLiteral("FORCAR_ATUALIZACAO"), "0") == "1" ||
         (VersaoOnlineEhMaior(local, versaoServidor) &&
          LeLocal(SECAO_PROGRAMA, QStringLiteral("ATUALIZAR"), "1") == "1"))) {
      // instalou is left unset in this branch: nothing was replaced, so this step alone asks for
      // no restart.
      if (FInstalado) {
        // The package manager owns the program file: say where the new package is.
        doReport(QStringLiteral("Executável Principal: a versão %1 vem no pacote %2 "
                                "(instale-o com apt install ./%3); o programa instalado não "
                                "é substituído.")
                     .arg(versaoServidor, UrlPacote(versaoServidor),
                          QFileInfo(QUrl(UrlPacote(versaoServidor)).path()).fileName()));
      } else {
        doLog(QStringLiteral("Baixando Executável ... ") + local);
        doAtualizaPrograma();
        instalou = true;
      }
    }
    struct TPasso {
      QString Secao, Texto, Zip, Prefixo;
    };
    // One row per package, worked through in this order by the same loop. The library zip takes
    // the name of the staging folder, so the two can be told to belong together.
    const QList<TPasso> passos{
        {SECAO_SCHEMAS, QStringLiteral("Baixando Schemas ... "), QStringLiteral("Schemas.zip"),
         QStringLiteral("[AtualizarSchemas] ")},
        {SECAO_DANFE, QStringLiteral("Baixando Layout DANFE ... "), QStringLiteral("Report.zip"),
         QStringLiteral("[AtualizarLayoutDANFE] ")},
        {SECAO_IMAGEM, QStringLiteral("Baixando Imagens ... "), QStringLiteral("Imagens.zip"),
         QStringLiteral("[AtualizarImagens] ")},
        {SECAO_DLL, QStringLiteral("Baixando DLLs ... "), PASTA_DLLS_TEMP + QStringLiteral(".zip"),
         QStringLiteral("[DescompactarDLLs] ")}};
    for (const TPasso &p : passos) {
      if (!IsSecaoPermitida(p.Secao)) continue;
      if (FInstalado && p.Secao == SECAO_DLL) continue;
      // The default local versions must be the same as in doAvaliaComponentes, or the list shown
      // to the user and the packages installed would differ.
      if (!IsComponentePendente(p.Secao, p.Secao == SECAO_DLL ? QString() : "0.0.0.0")) continue;
      doLog(p.Texto + LeServidor(p.Secao, QStringLiteral("VERSAO")));
      doAtualizaPacote(p.Secao, p.Zip, p.Prefixo);
      instalou = true;
    }
    if (!instalou) {
      doLog(QStringLiteral("Não existem atualizações pendentes !"));
      return true;
    }
    doLog(QStringLiteral("Atualização finalizada, sistema será reiniciado !"));
    // Written before the restart is requested, since this process may end right after it.
    THelperIni::doGravaString(QStringLiteral("GERAL"), QStringLiteral("DESLIGOU_NORMAL"),
                              QStringLiteral("true"), Arquivo(Constantes::ARQUIVO_CONFIG_ATUALIZADOR));
    // A registered handler takes over the restart completely. Otherwise the new program is started
    // here, and this one is asked to quit only once that start has succeeded; a failed start is
    // reported and leaves the current program running.
    if (FEvReinicia) {
      FEvReinicia(ArquivoPrograma());
    } else {
      THelperSystem::doSleepNoFreeze(2);
      // The new instance waits for this one to end (and so to release the database) before
      // it opens anything.
      QString erro;
      if (!THelperSinais::doIniciaPrograma(ArquivoPrograma(), {}, FPasta, &erro))
        throw EVelarix(erro);
      // exit only asks the event loop to end, so the method still returns true to its caller.
      if (QCoreApplication::instance()) QCoreApplication::exit(0);
    }
    return true;
  } catch (const std::exception &e) {
    doReportErro(MensagemDaExcecao(e));
    return false;
  }
}

// Second half of the library update, for a start that follows doAtualizaPacote. No staging folder
// means nothing is waiting, so calling it each time costs little.
void TSistemaAtualizacao::CopiarDLLsParaDestino() {
  try {
    QDir temp(Arquivo(PASTA_DLLS_TEMP));
    if (!temp.exists()) return;
    // The staged tree keeps its relative paths under FPasta. An empty folder is simply removed.
    if (!temp.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
      TPacoteAtualizacao::doMoveArquivos(temp.absolutePath(), FPasta);
    temp.removeRecursively();
    // Recorded after the move, so when that throws the local file still names the old version and
    // the section stays pending.
    GravaLocal(SECAO_DLL, QStringLiteral("VERSAO"), LeServidor(SECAO_DLL, QStringLiteral("VERSAO")));
  } catch (const std::exception &e) {
    doReport(QStringLiteral("[CopiarDLLsParaDestino] ") + MensagemDaExcecao(e));
  }
}

// ---- database side -------------------------------------------------------------------

TSistemaAtualizacao::TEvUpdateBD TSistemaAtualizacao::EventoUpdateBDPadrao(iConexaoPtr aConexao,
                                                                           TEvTexto aReport) {
  // The handler keeps its own copies of the connection and of the report function, since it runs
  // later, from ExecutarAtualizacaoComIni. It reports its errors instead of throwing them, so the
  // update goes on with the next components.
  return [aConexao, aReport](const QStringList &aInstrucoes, const QString &aVersao) {
    try {
      // A database that has never been updated has no log table, and UltimaVersaoNoBanco reads the
      // applied versions from it.
      if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO"), aConexao))
        TServiceLogAtualizacao::doCriaTabelaLog(aConexao);
      // The same cut variant as in doPreparaScript, so the lines are read by the rules under which
      // they were selected.
      TAtualizacaoBanco::doExecutaScript(aInstrucoes, aVersao,
                                         TAtualizacaoBanco::TVarianteCorte::vcCentralAtualizacao,
                                         aConexao);
    } catch (const std::exception &e) {
      if (aReport) aReport(MensagemDaExcecao(e));
    }
  };
}

// Gives an empty text when the log table is missing or holds no version. VersaoOnlineEhMaior takes
// that as older than any version, so the database then counts as behind.
QString TSistemaAtualizacao::UltimaVersaoNoBanco(iConexaoPtr aConexao) {
  try {
    if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO"), aConexao))
      return QString();
    // The highest version applied: two records of the same second, or an older program
    // recording its own version later, must not make newer script sections run again.
    const auto versoes = TFactoryDataset::New()
                             ->Connection(aConexao)
                             ->Select(QStringLiteral("VERSAO FROM TB_LOG_VERSAO"))
                             ->OpenSQLToCDS();
    QString maior;
    const int campo = versoes->FieldByName(QStringLiteral("VERSAO"))->Indice();
    for (int i = 0; i < versoes->QtdeTotalLinhas(); ++i) {
      const QString v = versoes->ValorLinha(i, campo).toString().trimmed();
      if (!v.isEmpty() && (maior.isEmpty() || VersaoOnlineEhMaior(maior, v))) maior = v;
    }
    return maior;
  } catch (const std::exception &e) {
    EVelarix::doRelancaComPrefixo(QStringLiteral("[UltimaVersaoNoBanco] "), e);
  }
}
