#include "core/Helper.System.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Log.h"
#include "core/Versao.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

// The version note every program file carries; doGetBuildInfo reads it back from a file.
extern "C" __attribute__((used)) const char VELARIX_NOTA_VERSAO[] =
    "VELARIX-VERSAO:" VELARIX_VERSAO_TEXTO "\0";

namespace {
QString &PastaProgramaDefinida() {
  static QString pasta;
  return pasta;
}

// Each number keeps at most its first two digits ("100" + n, characters 4 and 5).
QString doFormataNumeroVersao(const QString &aNumero) {
  return (QStringLiteral("100") + aNumero.trimmed()).mid(3, 2);
}

QString doFormataVersao(const QString &aVersao) {
  const QStringList partes = aVersao.split('.');
  if (partes.size() != 4) return QString();
  QStringList r;
  for (const auto &p : partes)
    r << doFormataNumeroVersao(p);
  return r.join('.');
}
} // namespace

bool THelperSystem::IsPossuiInternet(const QString &aEndereco, int aTimeoutMs) {
  try {
    const QUrl url(aEndereco.isEmpty() ? doUrlTesteInternet() : aEndereco);
    if (!url.isValid() || url.host().isEmpty()) return false;
    return IsServidorAcessivel(
        url.host(), url.port(url.scheme() == QLatin1String("https") ? 443 : 80), aTimeoutMs);
  } catch (...) {
    return false;
  }
}

bool THelperSystem::IsServidorAcessivel(const QString &aHost, int aPorta, int aTimeoutMs) {
  try {
    const QString host = aHost.trimmed();
    if (host.isEmpty() || aPorta <= 0 || aPorta > 65535) return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(aPorta));
    const bool ok = socket.waitForConnected(aTimeoutMs);
    socket.abort();
    return ok;
  } catch (...) {
    return false;
  }
}

bool THelperSystem::doDataInternetDiferente(const QString &) {
  if (!IsPossuiInternet()) return false;
  THttpRequisicao req;
  req.Url = doUrlApi() + Constantes::API_DATA_ATUAL;
  req.TimeoutMs = 0;
  const THttpResposta resp = THttpCliente::Executar(req);
  if (resp.Status != 200)
    throw EVelarix(
        QStringLiteral("Erro HTTP %1 ao consultar a data do servidor.").arg(resp.Status));
  const QString corpo = QString::fromUtf8(resp.Corpo).trimmed();
  const QLocale local = QLocale::system();
  QDate data = local.toDate(corpo, QLocale::ShortFormat);
  if (!data.isValid()) data = QDate::fromString(corpo, QStringLiteral("dd/MM/yyyy"));
  if (!data.isValid())
    throw EVelarix(QStringLiteral("'%1' não é uma data válida.").arg(corpo.left(60)));
  const QString fmt = QStringLiteral("dd/MM/yyyy");
  return data.toString(fmt) != QDate::currentDate().toString(fmt);
}

QString THelperSystem::doGetBuildInfo(const QString &aArquivo) {
  const QByteArray marca = "VELARIX-VERSAO:";
  QByteArray nota(VELARIX_NOTA_VERSAO);
  if (!aArquivo.isEmpty()) {
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray dados = f.readAll();
    const int pos = dados.indexOf(marca);
    if (pos < 0) return QString();
    const int fim = dados.indexOf('\0', pos);
    nota = dados.mid(pos, fim < 0 ? 64 : fim - pos);
  }
  return doFormataVersao(QString::fromLatin1(nota.mid(marca.size())));
}

void THelperSystem::doSleepNoFreeze(int aSegundos) {
  const int n = aSegundos == 0 ? 15 : aSegundos * 1000;
  for (int i = 0; i <= n; ++i) {
    QThread::msleep(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

double THelperSystem::doTruncaValores(int aDecimais, double aValor) {
  if (!std::isfinite(aValor) || aValor == 0) return aValor;
  const double absoluto = std::fabs(aValor);
  // Exponent form (tiny or huge values) has no decimal part to cut.
  if (absoluto < 0.00001 || absoluto >= 1e15) return aValor;
  // The value with 15 significant digits ("d.dddddddddddddde+XX"), then the digits up to the
  // cut: the money calculations call this many times per item, so no text objects here.
  char texto[40];
  const auto fim = std::to_chars(texto, texto + sizeof texto, absoluto,
                                 std::chars_format::scientific, 14);
  // The buffer is not NUL-terminated: read the exponent within [e + 1, fim.ptr) only.
  const char *e = std::find(texto, fim.ptr, 'e');
  int expoente = 0;
  const char *inicioExpoente = e + 1;
  if (inicioExpoente < fim.ptr && *inicioExpoente == '+') ++inicioExpoente;
  std::from_chars(inicioExpoente, fim.ptr, expoente);
  const int digitos = expoente + 1 + std::max(0, aDecimais); // digits before the cut
  double r;
  if (digitos <= 0) {
    r = 0; // nothing left before the cut
  } else if (digitos >= 15) {
    std::from_chars(texto, fim.ptr, r); // every significant digit stays
  } else {
    long long n = 0;
    int lidos = 0;
    for (const char *c = texto; c < e && lidos < digitos; ++c)
      if (*c != '.') {
        n = n * 10 + (*c - '0');
        ++lidos;
      }
    // A whole number over an exact power of ten: the same double as reading the cut text.
    r = aDecimais > 0 ? double(n) / std::pow(10.0, aDecimais)
                      : double(n) * std::pow(10.0, expoente + 1 - digitos);
  }
  return aValor < 0 ? -r : r;
}

double THelperSystem::doArredondaABNT(double aValor, int aDecimais) {
  if (!std::isfinite(aValor)) return aValor;
  // Scaled in double, the precision the noise rounding below is made for (a long double
  // product keeps the binary error of 88783.275 and turns its half cent into 0.4999999994).
  const double escala = std::pow(10.0, aDecimais);
  const double escalado = std::fabs(aValor) * escala;
  // From 2^52 on a double has no fractional part left: nothing to round.
  if (escalado >= 4503599627370496.0) return aValor;
  double inteiro = std::floor(escalado);
  // The fraction is exact (same binade); rounded to 9 decimals to remove floating-point noise,
  // as a count of 1e-9 of the last kept digit.
  long long nanos = std::llround((escalado - inteiro) * 1e9);
  if (nanos >= 1000000000LL) {
    inteiro += 1;
    nanos -= 1000000000LL;
  }
  const long long doisDigitos = nanos / 10000000LL;
  // The rest beyond the two deciding digits, measured in units of the second deciding digit
  // (1e7 counts): it tips an exact half upwards when above the tolerance of 0.00001.
  const long long alem = nanos % 10000000LL;
  bool sobe = false;
  if (doisDigitos > 50)
    sobe = true;
  else if (doisDigitos == 50)
    sobe = std::fmod(inteiro, 2.0) == 1.0 || double(alem) / 1e7 > 0.00001;
  if (sobe) inteiro += 1;
  const double r = inteiro / escala;
  return aValor < 0 ? -r : r;
}

bool THelperSystem::doValueIn(int aValor, const QList<int> &aLista) {
  for (int v : aLista)
    if (v == aValor) return true;
  return false;
}

void THelperSystem::doGravaLog(const QString &aArquivo, const QString &aMensagem) {
  const QString pasta = THelperLog::doPastaLog();
  if (!QDir().mkpath(pasta))
    throw EVelarix(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
  THelperLog::doAnexaArquivo(pasta + aArquivo, THelperLog::doFormataLinha(aMensagem, true));
}

void THelperSystem::doGravaLogCampos(const QString &aArquivo, const TParametrosLog &aCampos) {
  for (const auto &c : aCampos)
    doGravaLog(aArquivo.isEmpty() ? QStringLiteral("logSQL.txt") : aArquivo,
               QStringLiteral("CAMPO [") + c.Nome + QStringLiteral("] -> ") +
                   THelperLog::doRenderizaValor(c));
}

void THelperSystem::doGravaLogParametros(const QString &aArquivo,
                                         const TParametrosLog &aParametros) {
  for (const auto &p : aParametros)
    doGravaLog(aArquivo.isEmpty() ? QStringLiteral("logSQL.txt") : aArquivo,
               QStringLiteral("PARAM [") + p.Nome + QStringLiteral("] -> ") +
                   THelperLog::doRenderizaValor(p));
}

QString THelperSystem::doPastaPrograma() {
  if (!PastaProgramaDefinida().isEmpty()) return PastaProgramaDefinida();
  for (const char *variavel : {"VELARIX_PASTA", "VELARIX_PASTA_PROGRAMA"}) {
    const QString env = qEnvironmentVariable(variavel);
    if (!env.isEmpty()) return env;
  }
  if (!QCoreApplication::instance()) return QDir::currentPath();
  if (!IsInstalado()) return QCoreApplication::applicationDirPath();
  // Installed: the user's data folder, private to the user (settings hold encrypted secrets
  // and their key).
  static const QString dados = [] {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString pasta = QDir::cleanPath(base + QStringLiteral("/velarix"));
    if (!QFileInfo::exists(pasta) && QDir().mkpath(pasta))
      QFile::setPermissions(pasta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return pasta;
  }();
  return dados;
}

bool THelperSystem::IsInstalado() {
  if (!QCoreApplication::instance()) return false;
  const QString exe = QCoreApplication::applicationDirPath();
  return access(QFile::encodeName(exe).constData(), W_OK) != 0 ||
         QDir::cleanPath(doPastaRecursos()) != QDir::cleanPath(exe);
}

QString THelperSystem::doPastaRecursos() {
  if (!QCoreApplication::instance()) return QDir::currentPath();
  const QString exe = QCoreApplication::applicationDirPath();
  // A portable folder holds its resources itself.
  if (QFileInfo(exe + QStringLiteral("/Schemas")).isDir()) return exe;
  const QString compartilhada = QDir::cleanPath(exe + QStringLiteral("/../../share/velarix"));
  if (QFileInfo(compartilhada + QStringLiteral("/Schemas")).isDir()) return compartilhada;
  return exe;
}

QString THelperSystem::doCaminhoRecurso(const QString &aRelativo) {
  const QString local = QDir(doPastaPrograma()).filePath(aRelativo);
  if (QFileInfo::exists(local)) return local;
  return QDir(doPastaRecursos()).filePath(aRelativo);
}

void THelperSystem::doDefinePastaPrograma(const QString &aPasta) {
  PastaProgramaDefinida() = aPasta;
}

QString THelperSystem::doUrlApi() {
  QString url = THelperIni::doLeString(Constantes::SECAO_PARAMETROS, Constantes::CHAVE_URL_API,
                                       Constantes::URL_API_PADRAO);
  while (url.endsWith('/'))
    url.chop(1);
  return url;
}

QString THelperSystem::doUrlTesteInternet() {
  return THelperIni::doLeString(Constantes::SECAO_PARAMETROS, Constantes::CHAVE_URL_TESTE_INTERNET,
                                Constantes::URL_TESTE_INTERNET_PADRAO);
}

void THelperSystem::doPreparaProcesso() {
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QByteArray pasta = "/tmp/runtime-" + QByteArray::number(getuid());
    if (mkdir(pasta.constData(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", pasta);
  }
}
