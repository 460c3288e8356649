// Profile-file access that edits the file in place: the file is read as a list of raw
// lines (with their own line endings), one line is replaced or inserted, and the bytes of
// every other line are written back untouched through a save-and-rename.
#include "core/Helper.Ini.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Segredo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Windows-1252 characters of 0x80..0x9F; the rest of the high half equals ISO-8859-1.
const char16_t CP1252_ALTO[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString doDecodificaCp1252(const QByteArray &aBytes) {
  QString r;
  r.reserve(aBytes.size());
  for (unsigned char c : aBytes)
    r.append(c >= 0x80 && c < 0xA0 ? QChar(CP1252_ALTO[c - 0x80]) : QChar(c));
  return r;
}

// Encodes in Windows-1252; false when a character has no code there.
bool doCodificaCp1252(const QString &aTexto, QByteArray &aSaida) {
  aSaida.clear();
  for (QChar ch : aTexto) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      aSaida.append(char(u));
      continue;
    }
    int achado = -1;
    for (int i = 0; i < 32; ++i)
      if (CP1252_ALTO[i] == u) achado = i;
    if (achado < 0) return false;
    aSaida.append(char(0x80 + achado));
  }
  return true;
}

bool IsUtf8Valido(const QByteArray &aBytes) {
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = dec(aBytes);
  return !dec.hasError();
}

bool IsAscii(const QByteArray &aBytes) {
  for (char c : aBytes)
    if ((unsigned char)c >= 0x80) return false;
  return true;
}

// Each line is decoded on its own: a file edited by hand may mix UTF-8 lines with lines of
// the Windows program, and one Latin-1 line must not turn the others into mojibake.
struct TLinha {
  QByteArray Bytes; // without the line ending
  QByteArray Fim;   // "\r\n", "\n", "\r" or empty for the last line
  bool Utf8 = true; // the bytes are valid UTF-8 (plain ASCII included)
};

struct TArquivoIni {
  QList<TLinha> Linhas;
  bool Bom = false;
  QByteArray FimPadrao = "\r\n";

  QString Texto(int i) const {
    return Linhas[i].Utf8 ? QString::fromUtf8(Linhas[i].Bytes)
                          : doDecodificaCp1252(Linhas[i].Bytes);
  }

  // A file of the Windows program (Latin-1 lines and no UTF-8 text beyond ASCII) gets new
  // text in Windows-1252; any other file gets UTF-8.
  bool IsWindows() const {
    if (Bom) return false;
    bool latin1 = false;
    for (const TLinha &l : Linhas) {
      if (!l.Utf8)
        latin1 = true;
      else if (!IsAscii(l.Bytes))
        return false;
    }
    return latin1;
  }
};

TArquivoIni doLeArquivo(const QString &aCaminho, bool aObrigatorio) {
  TArquivoIni ini;
  QFile f(aCaminho);
  if (!f.exists()) return ini;
  if (!f.open(QIODevice::ReadOnly)) {
    if (aObrigatorio)
      throw EVelarix(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                         .arg(aCaminho, f.errorString()));
    return ini;
  }
  QByteArray dados = f.readAll();
  f.close();
  if (dados.startsWith("\xEF\xBB\xBF")) {
    ini.Bom = true;
    dados.remove(0, 3);
  }
  if (!dados.contains("\r\n") && dados.contains('\n')) ini.FimPadrao = "\n";
  int inicio = 0;
  while (inicio < dados.size()) {
    int i = inicio;
    while (i < dados.size() && dados[i] != '\n' && dados[i] != '\r')
      ++i;
    TLinha l;
    l.Bytes = dados.mid(inicio, i - inicio);
    l.Utf8 = IsAscii(l.Bytes) || IsUtf8Valido(l.Bytes);
    if (i < dados.size()) {
      if (dados[i] == '\r' && i + 1 < dados.size() && dados[i + 1] == '\n')
        l.Fim = "\r\n";
      else
        l.Fim = QByteArray(1, dados[i]);
    }
    ini.Linhas.append(l);
    inicio = i + l.Fim.size();
    if (l.Fim.isEmpty()) break;
  }
  return ini;
}

QString doNomeSecao(const QString &aLinha) {
  const QString t = aLinha.trimmed();
  if (t.startsWith('[')) {
    const int fim = t.indexOf(']');
    if (fim > 0) return t.mid(1, fim - 1).trimmed();
  }
  return QString();
}

bool IsLinhaSecao(const QString &aLinha) {
  const QString t = aLinha.trimmed();
  return t.startsWith('[') && t.indexOf(']') > 0;
}

// Index of the section header line, or -1.
int doAchaSecao(const TArquivoIni &aIni, const QString &aSecao) {
  for (int i = 0; i < aIni.Linhas.size(); ++i) {
    const QString t = aIni.Texto(i);
    if (IsLinhaSecao(t) && doNomeSecao(t).compare(aSecao.trimmed(), Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

// Index of the key line inside the section starting at aSecao, or -1; aFimSecao receives
// the index after the section's last line.
int doAchaChave(const TArquivoIni &aIni, int aSecao, const QString &aChave, int &aFimSecao) {
  int achada = -1;
  int i = aSecao + 1;
  for (; i < aIni.Linhas.size(); ++i) {
    const QString t = aIni.Texto(i);
    if (IsLinhaSecao(t)) break;
    const QString s = t.trimmed();
    if (s.startsWith(';') || s.startsWith('#')) continue;
    const int igual = t.indexOf('=');
    if (igual < 0) continue;
    if (achada < 0 && t.left(igual).trimmed().compare(aChave.trimmed(), Qt::CaseInsensitive) == 0)
      achada = i;
  }
  aFimSecao = i;
  return achada;
}

bool doLeValor(const QString &aCaminho, const QString &aSecao, const QString &aChave,
               QString &aValor) {
  const TArquivoIni ini = doLeArquivo(aCaminho, false);
  const int secao = doAchaSecao(ini, aSecao);
  if (secao < 0) return false;
  int fim = 0;
  const int linha = doAchaChave(ini, secao, aChave, fim);
  if (linha < 0) return false;
  const QString t = ini.Texto(linha);
  QString v = t.mid(t.indexOf('=') + 1).trimmed();
  // Profile readers drop one pair of matching quotes around the value.
  if (v.size() >= 2 &&
      ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
    v = v.mid(1, v.size() - 2);
  aValor = v;
  return true;
}

bool TemControle(const QString &aTexto) {
  for (QChar ch : aTexto)
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return true;
  return false;
}

// Names that would change the file's structure are refused: a section with "[" or "]", a key
// with "=" or starting like a section or a comment, and line breaks or control characters
// anywhere (a value with a line break would inject lines, even a whole section).
void doValidaEscrita(const QString &aSecao, const QString &aChave, const QString &aValor) {
  const QString secao = aSecao.trimmed();
  if (secao.isEmpty() || secao.contains('[') || secao.contains(']') || TemControle(aSecao))
    throw EVelarix(QStringLiteral("Nome de seção inválido: \"%1\" (não pode ser vazio nem ter "
                                  "colchetes, quebras de linha ou caracteres de controle).")
                       .arg(QString(aSecao).replace(QRegularExpression("[\\x00-\\x1f]"), "?")));
  const QString chave = aChave.trimmed();
  if (chave.isEmpty() || chave.contains('=') || chave.startsWith('[') || chave.startsWith(';') ||
      chave.startsWith('#') || TemControle(aChave))
    throw EVelarix(QStringLiteral("Nome de chave inválido: \"%1\" (não pode ser vazio, ter \"=\", "
                                  "começar por \"[\", \";\" ou \"#\", nem ter quebras de linha ou "
                                  "caracteres de controle).")
                       .arg(QString(aChave).replace(QRegularExpression("[\\x00-\\x1f]"), "?")));
  if (TemControle(aValor))
    throw EVelarix(QStringLiteral("O valor de %1/%2 tem quebra de linha ou caractere de controle, "
                                  "que o arquivo de configuração não guarda.")
                       .arg(secao, chave));
}

// A value reads back exactly: one that the reader would trim or unquote is stored in quotes.
QString doValorGravado(const QString &aValor) {
  if (aValor.isEmpty()) return aValor;
  const bool espacos = aValor.front().isSpace() || aValor.back().isSpace();
  const bool aspas = aValor.size() >= 2 && ((aValor.startsWith('"') && aValor.endsWith('"')) ||
                                            (aValor.startsWith('\'') && aValor.endsWith('\'')));
  return espacos || aspas ? QLatin1Char('"') + aValor + QLatin1Char('"') : aValor;
}

void doGravaValor(const QString &aCaminho, const QString &aSecao, const QString &aChave,
                  const QString &aValorOriginal) {
  doValidaEscrita(aSecao, aChave, aValorOriginal);
  const QString aValor = doValorGravado(aValorOriginal);
  // One writer at a time (other threads and other processes): the read-change-write below
  // must see the previous writer's result, or one of the two writes is lost.
  if (!QFileInfo(QFileInfo(aCaminho).absolutePath()).isDir())
    throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo \"%1\": a pasta não existe.")
                       .arg(aCaminho));
  QLockFile trava(aCaminho + QStringLiteral(".lock"));
  trava.setStaleLockTime(30000);
  if (!trava.tryLock(20000))
    throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo \"%1\": outro processo o "
                                  "mantém bloqueado.")
                       .arg(aCaminho));
  TArquivoIni ini = doLeArquivo(aCaminho, true);
  const QString novaLinha = aChave + QLatin1Char('=') + aValor;

  // Only the line being written gets new bytes; every other line keeps its own encoding.
  // A text that Windows-1252 cannot hold goes into that one line as UTF-8.
  const bool windows = ini.IsWindows();
  auto codifica = [windows](const QString &aTexto, bool aLatin1) {
    TLinha l;
    if ((windows || aLatin1) && doCodificaCp1252(aTexto, l.Bytes)) {
      l.Utf8 = IsAscii(l.Bytes);
      return l;
    }
    l.Bytes = aTexto.toUtf8();
    l.Utf8 = true;
    return l;
  };
  auto linhaNova = [&](const QString &aTexto) {
    TLinha l = codifica(aTexto, false);
    l.Fim = ini.FimPadrao;
    return l;
  };

  const int secao = doAchaSecao(ini, aSecao);
  if (secao < 0) {
    if (!ini.Linhas.isEmpty()) {
      if (ini.Linhas.last().Fim.isEmpty()) {
        if (ini.Linhas.last().Bytes.isEmpty())
          ini.Linhas.removeLast();
        else
          ini.Linhas.last().Fim = ini.FimPadrao;
      }
    }
    ini.Linhas.append(linhaNova(QLatin1Char('[') + aSecao + QLatin1Char(']')));
    ini.Linhas.append(linhaNova(novaLinha));
  } else {
    int fimSecao = 0;
    const int linha = doAchaChave(ini, secao, aChave, fimSecao);
    if (linha >= 0) {
      // Keep the key's own spelling and everything up to "=".
      const QString antigo = ini.Texto(linha);
      const QString mantido = antigo.left(antigo.indexOf('=') + 1);
      const TLinha nova = codifica(mantido + aValor, !ini.Linhas[linha].Utf8);
      ini.Linhas[linha].Bytes = nova.Bytes;
      ini.Linhas[linha].Utf8 = nova.Utf8;
    } else {
      // After the section's last non-blank line, so blank separators stay in place.
      int pos = fimSecao;
      while (pos - 1 > secao && ini.Texto(pos - 1).trimmed().isEmpty())
        --pos;
      if (pos == ini.Linhas.size() && ini.Linhas.last().Fim.isEmpty())
        ini.Linhas.last().Fim = ini.FimPadrao;
      ini.Linhas.insert(pos, linhaNova(novaLinha));
    }
  }

  QByteArray saida;
  if (ini.Bom) saida.append("\xEF\xBB\xBF");
  for (const auto &l : ini.Linhas)
    saida.append(l.Bytes).append(l.Fim);

  const QFileInfo info(aCaminho);
  if (info.exists() && !info.isWritable())
    throw EVelarix(
        QStringLiteral("Não foi possível gravar o arquivo \"%1\": acesso negado.").arg(aCaminho));
  QSaveFile out(aCaminho);
  out.setDirectWriteFallback(true);
  if (!out.open(QIODevice::WriteOnly) || out.write(saida) != saida.size() || !out.commit())
    throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                       .arg(aCaminho, out.errorString()));
}

QString doPastaDoArquivo(const QString &aCaminho) {
  return QFileInfo(aCaminho).absolutePath();
}

} // namespace

QString THelperIni::doCaminhoArquivo(const QString &AFile) {
  const QString nome = AFile.isEmpty() ? Constantes::ARQUIVO_INI : AFile;
  if (QDir::isAbsolutePath(nome)) return nome;
  return QDir::current().filePath(nome);
}

bool THelperIni::IsChaveSecreta(const QString &ASecao, const QString &ACampo) {
  auto igual = [](const QString &a, const QString &b) {
    return a.trimmed().compare(b, Qt::CaseInsensitive) == 0;
  };
  return (igual(ASecao, QStringLiteral("CONEXAO")) && igual(ACampo, QStringLiteral("Password"))) ||
         (igual(ASecao, QStringLiteral("PARAMETROS")) && igual(ACampo, QStringLiteral("SMTP_KEY")));
}

QString THelperIni::doLeStringBruta(const QString &ASecao, const QString &ACampo,
                                    const QString &APadrao, const QString &AFile) {
  QString valor;
  if (doLeValor(doCaminhoArquivo(AFile), ASecao, ACampo, valor)) return valor;
  return APadrao;
}

QString THelperIni::doLeString(const QString &ASecao, const QString &ACampo, const QString &APadrao,
                               const QString &AFile) {
  const QString caminho = doCaminhoArquivo(AFile);
  QString valor;
  if (!doLeValor(caminho, ASecao, ACampo, valor)) return APadrao;
  if (THelperSegredo::IsCifrado(valor))
    return THelperSegredo::doDecifra(valor, doPastaDoArquivo(caminho));
  return valor;
}

QString THelperIni::doLeStringVersao(const QString &ASecao, const QString &ACampo,
                                     const QString &APadrao, const QString &AFile) {
  return doLeStringBruta(ASecao, ACampo, APadrao,
                         AFile.isEmpty() ? Constantes::ARQUIVO_VERSAO_SERVIDOR : AFile);
}

int THelperIni::doLeInteger(const QString &ASecao, const QString &ACampo, int APadrao,
                            const QString &AFile) {
  QString valor;
  if (!doLeValor(doCaminhoArquivo(AFile), ASecao, ACampo, valor)) return APadrao;
  bool ok = false;
  int n = valor.trimmed().toInt(&ok);
  if (!ok && valor.trimmed().startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    n = valor.trimmed().mid(2).toInt(&ok, 16);
  return ok ? n : APadrao;
}

bool THelperIni::doLeBoolean(const QString &ASecao, const QString &ACampo, bool APadrao,
                             const QString &AFile) {
  return doLeInteger(ASecao, ACampo, APadrao ? 1 : 0, AFile) != 0;
}

void THelperIni::doGravaString(const QString &ASecao, const QString &ACampo, const QString &AValor,
                               const QString &AFile) {
  const QString caminho = doCaminhoArquivo(AFile);
  QString valor = AValor;
  if (IsChaveSecreta(ASecao, ACampo) && !valor.isEmpty())
    valor = THelperSegredo::doCifra(valor, doPastaDoArquivo(caminho));
  doGravaValor(caminho, ASecao, ACampo, valor);
}

void THelperIni::doGravaInteger(const QString &ASecao, const QString &ACampo, int AValor,
                                const QString &AFile) {
  doGravaValor(doCaminhoArquivo(AFile), ASecao, ACampo, QString::number(AValor));
}

void THelperIni::doGravaBoolean(const QString &ASecao, const QString &ACampo, bool AValor,
                                const QString &AFile) {
  doGravaValor(doCaminhoArquivo(AFile), ASecao, ACampo,
               AValor ? QStringLiteral("1") : QStringLiteral("0"));
}
