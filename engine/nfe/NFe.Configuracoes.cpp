#include "engine/nfe/NFe.Configuracoes.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/ssl/DFeSSL.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

void TConfWebServices::SetUF(const QString &aUF) {
  const QString uf = aUF.trimmed().toUpper();
  const int codigo = CodigoDaUF(uf);
  if (codigo == 0) throw EOvraNFeException(QStringLiteral("UF inválida: ") + aUF);
  fUF = uf;
  fUFCodigo = codigo;
}

void TConfArquivos::SetSepararPorMes(bool aValor) {
  fSepararPorMes = aValor;
  if (!aValor) fSepararPorDia = false;
}

void TConfArquivos::SetSepararPorDia(bool aValor) {
  fSepararPorDia = aValor;
  if (aValor) fSepararPorMes = true;
}

namespace {

QString Programa(const QString &aPasta) {
  if (!aPasta.isEmpty()) return aPasta;
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                      : QDir::currentPath();
}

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

QString TConfArquivos::GetPathSalvar() const {
  return PathSalvar.isEmpty() ? Programa(PastaPrograma) + QStringLiteral("/Docs")
                              : SemBarraFinal(PathSalvar);
}

QString TConfArquivos::GetPathSchemas() const {
  return PathSchemas.isEmpty() ? Programa(PastaPrograma) + QStringLiteral("/Schemas")
                               : SemBarraFinal(PathSchemas);
}

QString TConfArquivos::GetPath(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                               const QString &aIE, const QString &aModelo, const QDate &aData,
                               TDFeSSL *aSSL) const {
  QString pasta = aBase.isEmpty() ? GetPathSalvar() : SemBarraFinal(aBase);
  auto nivel = [&pasta](const QString &aNome) {
    if (!aNome.isEmpty()) pasta += QLatin1Char('/') + aNome;
  };
  if (SepararPorCNPJ) {
    QString cnpj = DigitosDoDocumento(aCNPJ);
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
  if (fSepararPorMes)
    nivel(data.toString(SepararPorAno ? QStringLiteral("MM") : QStringLiteral("yyyyMM")));
  if (fSepararPorDia) nivel(data.toString(QStringLiteral("dd")));
  if (AdicionarLiteral && !aLiteral.isEmpty() &&
      !pasta.endsWith(QLatin1Char('/') + aLiteral, Qt::CaseInsensitive) &&
      pasta.compare(aLiteral, Qt::CaseInsensitive) != 0)
    nivel(aLiteral);
  QDir().mkpath(pasta);
  return pasta;
}

QString GravarArquivoXML(const TConfArquivos &aConf, const QString &aNome, const QString &aConteudo,
                         const QString &aPasta) {
  const QString nome = QDir::fromNativeSeparators(aNome);
  const QFileInfo info(nome);
  if (nome.isEmpty() || nome.endsWith(QLatin1Char('/')) || info.fileName().isEmpty())
    throw EOvraNFeException(QStringLiteral("Nome de arquivo não informado"));
  QString pasta;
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
  QFile f(caminho);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EOvraNFeException(QStringLiteral("Erro ao salvar.\r\n") + f.errorString());
  const QByteArray bytes = conteudo.toUtf8();
  if (f.write(bytes) != bytes.size())
    throw EOvraNFeException(QStringLiteral("Erro ao salvar.\r\n") + f.errorString());
  return caminho;
}
