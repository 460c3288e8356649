/*
 * Keeps the configuration values consistent, resolves the folders of the document tree and writes
 * the document files. GetPath turns the switched-on levels into a folder and creates it.
 * GravarArquivoXML settles the folder, the declaration and the bytes, checks with
 * IsComprovanteAceito what is already on disk, and only then lets Substituir put the bytes in
 * place. Outside Windows that step uses a synced temporary file beside the target; on Windows it
 * uses QSaveFile. A write that fails surfaces as EOvraNFeException with the reason and the free
 * space.
 */
#include "engine/nfe/NFe.Configuracoes.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/ssl/DFeSSL.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The code is looked up before either field is assigned, so unknown initials raise and leave the
// previous state and code together as a matching pair.
void TConfWebServices::SetUF(const QString &aUF) {
  const QString uf = aUF.trimmed().toUpper();
  const int codigo = CodigoDaUF(uf);
  if (codigo == 0) throw EOvraNFeException(QStringLiteral("UF inválida: ") + aUF);
  fUF = uf;
  fUFCodigo = codigo;
}

// Days cannot stay on without months. The order of the two setters matters: days on, then months
// off ends with both off, while months off, then days on ends with both on.
void TConfArquivos::SetSepararPorMes(bool aValor) {
  fSepararPorMes = aValor;
  if (!aValor) fSepararPorDia = false;
}

void TConfArquivos::SetSepararPorDia(bool aValor) {
  fSepararPorDia = aValor;
  if (aValor) fSepararPorMes = true;
}

namespace {

// applicationDirPath() needs a living QCoreApplication; without one the current directory stands
// in for the program folder.
QString Programa(const QString &aPasta) {
  if (!aPasta.isEmpty()) return aPasta;
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                      : QDir::currentPath();
}

// Callers append "/" and a name, so "/a/b//" becomes "/a/b". The size test keeps a lone "/" from
// being cut down to an empty path.
QString SemBarraFinal(const QString &aPasta) {
  QString p = QDir::fromNativeSeparators(aPasta);
  while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
    p.chop(1);
  return p;
}

} // namespace

QString TConfArquivos::GetPastaPrograma() const {
  return Programa(PastaPrograma);
}

// Only names the folder; GetPath and GravarArquivoXML are what create it.
QString TConfArquivos::GetPathSalvar() const {
  return PathSalvar.isEmpty() ? Programa(PastaPrograma) + QStringLiteral("/Docs")
                              : SemBarraFinal(PathSalvar);
}

QString TConfArquivos::GetPathSchemas() const {
  return PathSchemas.isEmpty() ? Programa(PastaPrograma) + QStringLiteral("/Schemas")
                               : SemBarraFinal(PathSchemas);
}

// With the default switches, base "/d", a date in March 2024, and "NFe" as both model and literal,
// the result is "/d/CNPJ/NFe/202403/NFe", where CNPJ stands for the document's digits.
QString TConfArquivos::GetPath(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                               const QString &aIE, const QString &aModelo, const QDate &aData,
                               TDFeSSL *aSSL) const {
  QString pasta = aBase.isEmpty() ? GetPathSalvar() : SemBarraFinal(aBase);
  // An empty value drops its level instead of leaving a double slash in the path.
  auto nivel = [&pasta](const QString &aNome) {
    if (!aNome.isEmpty()) pasta += QLatin1Char('/') + aNome;
  };
  if (SepararPorCNPJ) {
    QString cnpj = DigitosDoDocumento(aCNPJ);
    // The certificate is asked only when aCNPJ yields nothing, so the document's own CNPJ wins
    // over the signer's.
    if (cnpj.isEmpty() && aSSL) {
      try {
        cnpj = DigitosDoDocumento(aSSL->GetCertCNPJ());
      } catch (const EOvraNFeException &) {
        // No certificate: the level is simply left out.
      }
    }
    nivel(cnpj);
  }
  if (SepararPorIE) nivel(DigitosDoDocumento(aIE));
  if (SepararPorModelo) nivel(aModelo);
  const QDate data = aData.isValid() ? aData : QDate::currentDate();
  if (SepararPorAno) nivel(data.toString(QStringLiteral("yyyy")));
  // Without a year level the month carries the year, "202403" instead of "2024/03", so the same
  // month of two years never shares a folder.
  if (fSepararPorMes)
    nivel(data.toString(SepararPorAno ? QStringLiteral("MM") : QStringLiteral("yyyyMM")));
  if (fSepararPorDia) nivel(data.toString(QStringLiteral("dd")));
  // The literal is not repeated when the folder already ends with it, in either case: "/docs/nfe"
  // stays as it is for "NFe". The last comparison covers a relative folder that is nothing but the
  // literal.
  if (AdicionarLiteral && !aLiteral.isEmpty() &&
      !pasta.endsWith(QLatin1Char('/') + aLiteral, Qt::CaseInsensitive) &&
      pasta.compare(aLiteral, Qt::CaseInsensitive) != 0)
    nivel(aLiteral);
  QDir().mkpath(pasta);
  return pasta;
}

namespace {

// Status of the answer that closes an accepted proof, or 0 when the text is none.
int CStatDe(const QString &aTexto, const QString &aElemento) {
  // The blank or ">" after the name keeps longer element names from matching, and the lazy ".*?"
  // stops at the first cStat after the element opens. Without a match the capture is empty and
  // toInt() gives 0.
  const QRegularExpression re(QStringLiteral("<%1[\\s>].*?<cStat>(\\d+)</cStat>").arg(aElemento),
                              QRegularExpression::DotMatchesEverythingOption);
  return re.match(aTexto).captured(1).toInt();
}

// 2048000 free bytes read as "2.000 KB", with the Brazilian thousands separator.
QString EspacoLivre(const QString &aPasta) {
  const QStorageInfo info(aPasta);
  if (!info.isValid()) return QStringLiteral("desconhecido");
  return QLocale(QLocale::Portuguese, QLocale::Brazil)
             .toString(static_cast<double>(info.bytesAvailable()) / 1024.0, 'f', 0) +
         QStringLiteral(" KB");
}

[[noreturn]] void FalhaAoGravar(const QString &aCaminho, const QString &aMotivo) {
  // The multi-argument arg() fills all places in one pass, so a "%2" inside a file name is not
  // taken for a place. Since this never returns, callers release descriptors and temporary files
  // first.
  throw EOvraNFeException(
      QStringLiteral("Erro ao salvar.\r\nNão foi possível gravar o arquivo %1: %2 "
                     "(espaço livre na pasta: %3)")
          .arg(QDir::toNativeSeparators(aCaminho), aMotivo,
               EspacoLivre(QFileInfo(aCaminho).path())));
}

// Empty bytes alone are ambiguous: aOk tells an empty file from one that could not be opened.
QByteArray LerTudo(const QString &aCaminho, bool *aOk = nullptr) {
  QFile f(aCaminho);
  const bool ok = f.open(QIODevice::ReadOnly);
  if (aOk) *aOk = ok;
  return ok ? f.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
QString TextoErrno(int aErro) {
  return QString::fromLocal8Bit(strerror(aErro));
}

// Writes aBytes to a new hidden file beside aCaminho, flushed to the disk and read back;
// returns its name. Nothing is left behind on failure.
QString GravarTemporario(const QString &aCaminho, const QByteArray &aBytes) {
  const QFileInfo info(aCaminho);
  // The temporary file must share the target's folder because rename() and link() work only within
  // one file system. mkstemp() overwrites the six X in this buffer, which afterwards holds the
  // real name.
  QByteArray modelo = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() +
                                        QStringLiteral(".tmp-XXXXXX"));
  const int fd = mkstemp(modelo.data());
  if (fd < 0) FalhaAoGravar(aCaminho, TextoErrno(errno));
  const QString temporario = QFile::decodeName(modelo);
  // The error comes in as an argument because close() and unlink() may change errno before the
  // message is built.
  auto desistir = [&](int aErro) {
    ::close(fd);
    ::unlink(modelo.constData());
    FalhaAoGravar(aCaminho, TextoErrno(aErro));
  };
  ::fchmod(fd, 0644);
  qsizetype gravado = 0;
  // write() may take fewer bytes than offered, so the loop goes on from gravado. An interrupted
  // call is repeated, and a write of zero bytes is reported as a full disk.
  while (gravado < aBytes.size()) {
    const ssize_t n =
        ::write(fd, aBytes.constData() + gravado, static_cast<size_t>(aBytes.size() - gravado));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) desistir(n < 0 ? errno : ENOSPC);
    gravado += n;
  }
  // The contents must reach the disk before the final name points at them; otherwise a crash could
  // leave that name on an incomplete file.
  if (::fsync(fd) != 0) desistir(errno);
  // close() can still report a delayed write error. desistir is not used here, as it would close
  // the descriptor a second time.
  if (::close(fd) != 0) {
    const int erro = errno;
    ::unlink(modelo.constData());
    FalhaAoGravar(aCaminho, TextoErrno(erro));
  }
  bool lido = false;
  // lido matters when aBytes is empty: an unreadable file also gives empty bytes and would pass
  // the comparison.
  if (LerTudo(temporario, &lido) != aBytes || !lido) {
    ::unlink(modelo.constData());
    FalhaAoGravar(aCaminho, QStringLiteral("o conteúdo gravado não confere"));
  }
  return temporario;
}

// The new name is an entry of the folder, so the folder is synced as well. This is best effort:
// the file is already in place and errors are ignored.
void SincronizarPasta(const QString &aPasta) {
  const int fd = ::open(QFile::encodeName(aPasta).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
#endif

// Puts aBytes at aCaminho through a temporary file. With aSemSubstituir the name must be free
// (false when it was taken meanwhile).
bool Substituir(const QString &aCaminho, const QByteArray &aBytes, bool aSemSubstituir) {
#ifdef Q_OS_WIN
  if (aSemSubstituir && QFile::exists(aCaminho)) return false;
  // Leaving without a successful commit() discards what was written and keeps the old file.
  QSaveFile f(aCaminho);
  if (!f.open(QIODevice::WriteOnly) || f.write(aBytes) != aBytes.size() || !f.commit())
    FalhaAoGravar(aCaminho, f.errorString());
  return true;
#else
  const QString temporario = GravarTemporario(aCaminho, aBytes);
  const QByteArray de = QFile::encodeName(temporario);
  const QByteArray para = QFile::encodeName(aCaminho);
  if (aSemSubstituir) {
    // link() never replaces: a name taken by someone else meanwhile is left alone.
    const int r = ::link(de.constData(), para.constData());
    // errno is saved before unlink() can change it. After a successful link() both names share the
    // same contents, so removing the temporary one leaves the target whole.
    const int erro = errno;
    ::unlink(de.constData());
    if (r != 0) {
      // A taken name is the one failure reported as false; the numbering loop of GravarArquivoXML
      // then tries the next name.
      if (erro == EEXIST) return false;
      FalhaAoGravar(aCaminho, TextoErrno(erro));
    }
  } else if (::rename(de.constData(), para.constData()) != 0) {
    const int erro = errno;
    ::unlink(de.constData());
    FalhaAoGravar(aCaminho, TextoErrno(erro));
  }
  SincronizarPasta(QFileInfo(aCaminho).path());
  return true;
#endif
}

} // namespace

// Searches the text without parsing it. The status is read from the element holding the
// authority's answer, so an nfeProc whose infProt has any status but 100 or 150 does not count,
// nor does a bare NFe.
bool IsComprovanteAceito(const QString &aTexto) {
  if (aTexto.contains(QLatin1String("<nfeProc")) || aTexto.contains(QLatin1String("<procNFe"))) {
    const int c = CStatDe(aTexto, QStringLiteral("infProt"));
    if (c == 100 || c == 150) return true;
  }
  if (aTexto.contains(QLatin1String("<procEventoNFe"))) {
    const int c = CStatDe(aTexto, QStringLiteral("retEvento"));
    if (c == 135 || c == 136 || c == 155) return true;
  }
  if (aTexto.contains(QLatin1String("<ProcInutNFe")) ||
      aTexto.contains(QLatin1String("<procInutNFe")))
    return CStatDe(aTexto, QStringLiteral("retInutNFe")) == 102;
  return false;
}

QString GravarArquivoXML(const TConfArquivos &aConf, const QString &aNome, const QString &aConteudo,
                         const QString &aPasta) {
  const QString nome = QDir::fromNativeSeparators(aNome);
  const QFileInfo info(nome);
  if (nome.isEmpty() || nome.endsWith(QLatin1Char('/')) || info.fileName().isEmpty())
    throw EOvraNFeException(QStringLiteral("Nome de arquivo não informado"));
  QString pasta;
  // A folder inside aNome wins: "a/b.xml" goes to "a" whatever aPasta says.
  if (nome.contains(QLatin1Char('/')))
    pasta = info.path();
  else if (!aPasta.isEmpty())
    pasta = SemBarraFinal(aPasta);
  else
    pasta = aConf.GetPathSalvar();
  const QString caminho = pasta + QLatin1Char('/') + info.fileName();

  QString conteudo = aConteudo;
  conteudo.remove(QStringLiteral("<-><->"));
  static const QRegularExpression reDecl(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
  static const QRegularExpression reUTF8(QStringLiteral("encoding\\s*=\\s*[\"']utf-8[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
  const auto decl = reDecl.match(conteudo);
  if (decl.hasMatch()) {
    // A text in memory is Unicode: another declared encoding would lie about the bytes.
    if (!reUTF8.match(decl.captured()).hasMatch())
      conteudo.replace(decl.capturedStart(), decl.capturedLength(),
                       QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  } else if (conteudo.trimmed().startsWith(QLatin1Char('<'))) {
    conteudo.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  }

  if (!QDir().mkpath(pasta))
    throw EOvraNFeException(QStringLiteral("Erro ao salvar.\r\nNão foi possível criar a pasta ") +
                            pasta);
  const QByteArray bytes = conteudo.toUtf8();

  // An accepted proof (authorized nfeProc, registered event, accepted voiding) already on
  // disk is never replaced: the same text is left as it is, any other goes to a new name.
  bool existe = false;
  const QByteArray atual = LerTudo(caminho, &existe);
  if (existe && IsComprovanteAceito(QString::fromUtf8(atual))) {
    if (atual == bytes) return caminho;
    // Only the last suffix is split off, so "a.b.xml" continues as "a.b-2.xml".
    const QString base = info.completeBaseName();
    const QString extensao = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Tries the numbers 2 to 999. A name holding the same bytes is returned, so saving again adds
    // no copy; one holding another proof is skipped; any other file is replaced. A free name must
    // still be free when written, or the next number is tried.
    for (int n = 2; n < 1000; ++n) {
      const QString outro =
          pasta + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + extensao;
      bool ocupado = false;
      const QByteArray ali = LerTudo(outro, &ocupado);
      if (ocupado && ali == bytes) return outro;
      if (ocupado && IsComprovanteAceito(QString::fromUtf8(ali))) continue;
      if (Substituir(outro, bytes, !ocupado)) return outro;
    }
    FalhaAoGravar(caminho, QStringLiteral("o arquivo guarda um documento autorizado e não há "
                                          "outro nome livre"));
  }
  Substituir(caminho, bytes, false);
  return caminho;
}
