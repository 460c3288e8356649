/*
 * Builds a MIME message in memory and hands it to libcurl as one blocking SMTP transfer.
 * doEnviarEtapas checks server, port and addresses before touching the network, then calls
 * doMontaMensagem, which nests the body parts from the inside out and puts the headers in front.
 * One TEnvio on the stack is shared with both curl callbacks: doLeDados moves its read position
 * through the message, while doDepuracao turns the SMTP commands it sees into steps and keeps a
 * server reply for the error text. That object, the message bytes and the recipient list must stay
 * alive until curl_easy_perform returns.
 */
#include "core/Mail.Smtp.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Counted without the CRLF. It wraps the Base64 bodies and also decides whether an ASCII header
// value still fits on its line.
constexpr int LARGURA_LINHA = 76;
// Bytes of UTF-8 per encoded-word: 39 bytes are 52 Base64 characters, a word of 64.
constexpr int BYTES_POR_PALAVRA = 39;

// Accepts space to tilde, so a tab, a line break or DEL makes the text count as not printable. An
// empty text passes.
bool IsAsciiImprimivel(const QString &aTexto) {
  return std::all_of(aTexto.begin(), aTexto.end(),
                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// Each line ends in CRLF, the last one too. 60 bytes become 80 Base64 characters, written as a
// line of 76 and one of 4; empty data gives an empty body.
QByteArray Base64EmLinhas(const QByteArray &aDados) {
  const QByteArray b64 = aDados.toBase64();
  QByteArray saida;
  // Two bytes of CRLF for each full line and two for a shorter last one: 80 characters reserve 80
  // + 2 + 2 = 84, exactly what the loop writes.
  saida.reserve(b64.size() + b64.size() / LARGURA_LINHA * 2 + 2);
  for (qsizetype i = 0; i < b64.size(); i += LARGURA_LINHA) {
    saida += b64.mid(i, LARGURA_LINHA);
    saida += "\r\n";
  }
  return saida;
}

QByteArray NovaFronteira() {
  // 18 is a multiple of 3, so the Base64 text is 24 characters with no "=" padding. With the
  // 10-character prefix the boundary has 34, well under the 70 that MIME allows.
  QByteArray aleatorio(18, Qt::Uninitialized);
  for (auto &c : aleatorio)
    c = char(QRandomGenerator::global()->bounded(256));
  // Base64 of random bytes with "=_" cannot occur in Base64 bodies or encoded headers.
  return "=_velarix_" + aleatorio.toBase64(QByteArray::Base64UrlEncoding);
}

// A quoted-string parameter value (ASCII only).
QByteArray Aspas(const QString &aTexto) {
  // Backslashes are doubled before quotes are escaped. In the other order the backslash just put
  // before a quote would itself be doubled, and the quote would end the value early. Both callers
  // test for ASCII first, so toLatin1 loses nothing.
  QByteArray v = aTexto.toLatin1();
  v.replace("\\", "\\\\").replace("\"", "\\\"");
  return "\"" + v + "\"";
}

// A CR or LF inside a header value would end that header and let the rest be read as a new one, so
// each becomes a space. A CRLF pair leaves two spaces.
QString SemQuebras(QString aTexto) {
  aTexto.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return aTexto;
}

QString TipoMimeDoNome(const QString &aNome) {
  // Just the part after the last dot counts, in lower case, so "NOTA.PDF" finds the "pdf" entry.
  const QString sufixo = QFileInfo(aNome).suffix().toLower();
  static const QList<QPair<QString, QString>> tabela = {
      {"pdf", "application/pdf"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"txt", "text/plain"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"csv", "text/csv"},
      {"log", "text/plain"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  for (const auto &[s, t] : tabela)
    if (s == sufixo) return t;
  // MatchExtension judges by the name alone. aNome is a display name and need not exist as a file
  // on this machine, so the content cannot be looked at here.
  const QMimeType tipo = QMimeDatabase().mimeTypeForFile(aNome, QMimeDatabase::MatchExtension);
  if (tipo.isValid() && !tipo.isDefault()) return tipo.name();
  return QStringLiteral("application/octet-stream");
}

// Percent-encoding of a parameter value in the extended form: UTF-8''%XX...
QByteArray ValorEstendido(const QString &aTexto) {
  // Letters, digits and "-._~" stay as they are and each other UTF-8 byte becomes %XX: "ção.pdf"
  // gives UTF-8''%C3%A7%C3%A3o.pdf.
  return "UTF-8''" + QUrl::toPercentEncoding(aTexto, {}, {});
}

// name=/filename= parameters of a file name: plain quoted text for ASCII, otherwise the
// extended form beside an encoded-word for older readers.
QByteArray ParametroNome(const char *aParametro, const QString &aNome, bool aEstendido) {
  // Line breaks go first, because they would fail the ASCII test and send an otherwise plain name
  // down the encoded path.
  const QString nome = SemQuebras(aNome);
  if (IsAsciiImprimivel(nome)) return QByteArray(aParametro) + "=" + Aspas(nome);
  if (aEstendido) return QByteArray(aParametro) + "*=" + ValorEstendido(nome);
  // doCodificaCabecalho folds long values with CRLF and a space. Inside the quotes the value has
  // to stay on one line, so each fold shrinks to the space between two encoded-words.
  return QByteArray(aParametro) + "=\"" +
         TMailSmtp::doCodificaCabecalho(nome, 0).replace("\r\n ", " ") + "\"";
}

// aCabecalhos must already end in CRLF. The one added here is the empty line that separates
// headers from body; without it the first body line would be read as a header.
QByteArray Entidade(const QByteArray &aCabecalhos, const QByteArray &aCorpo) {
  return aCabecalhos + "\r\n" + aCorpo;
}

// Each part is a complete entity with its own headers, and so is the result, which is why
// doMontaMensagem can pass one multipart as a part of the next.
QByteArray Multipart(const char *aSubtipo, const QList<QByteArray> &aPartes) {
  const QByteArray fronteira = NovaFronteira();
  QByteArray corpo;
  for (const QByteArray &p : aPartes)
    corpo += "--" + fronteira + "\r\n" + p + "\r\n";
  // The two hyphens after the boundary mark the end of the last part; without them a reader would
  // wait for another one.
  corpo += "--" + fronteira + "--\r\n";
  return Entidade(QByteArray("Content-Type: multipart/") + aSubtipo + ";\r\n boundary=\"" +
                      fronteira + "\"\r\n",
                  corpo);
}

QByteArray ParteTexto(const char *aSubtipo, const QString &aTexto) {
  // CRLF is reduced to LF before anything else, so that the last replacement cannot produce CR CR
  // LF. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
  QString texto = aTexto;
  // Bare LF or CR become CRLF, as the text types require.
  texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'))
      .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return Entidade(QByteArray("Content-Type: text/") + aSubtipo +
                      "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n",
                  Base64EmLinhas(texto.toUtf8()));
}

QByteArray ParteAnexo(const TAnexoEmail &aAnexo, bool aEmLinha) {
  const QString tipo = aAnexo.TipoMime.trimmed().isEmpty() ? TipoMimeDoNome(aAnexo.Nome)
                                                           : SemQuebras(aAnexo.TipoMime.trimmed());
  // Accepts a bare type/subtype. A value with parameters, such as "text/plain; charset=x", does
  // not match and the part goes out as application/octet-stream.
  static const QRegularExpression tipoValido(
      QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
  const QByteArray tipoMime =
      tipoValido.match(tipo).hasMatch() ? tipo.toLatin1() : QByteArray("application/octet-stream");
  QByteArray cab = "Content-Type: " + tipoMime;
  // The name is written twice: here as name= and below as filename=, so a mail client that reads
  // one of the two headers still finds it. An attachment with no name gets neither parameter.
  if (!aAnexo.Nome.isEmpty()) cab += ";\r\n " + ParametroNome("name", aAnexo.Nome, false);
  cab += "\r\nContent-Transfer-Encoding: base64\r\n";
  cab += QByteArray("Content-Disposition: ") + (aEmLinha ? "inline" : "attachment");
  if (!aAnexo.Nome.isEmpty()) cab += ";\r\n " + ParametroNome("filename", aAnexo.Nome, true);
  cab += "\r\n";
  if (!aAnexo.ContentId.isEmpty()) {
    // The header needs exactly one pair of angle brackets. Both "logo" and "<logo>" end up as
    // <logo>, because a pair given by the caller is taken off before the new one is added.
    QString id = SemQuebras(aAnexo.ContentId).trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
      id = id.mid(1, id.size() - 2);
    cab += "Content-ID: <" + id.toUtf8() + ">\r\n";
  }
  return Entidade(cab, Base64EmLinhas(aAnexo.Dados));
}

QByteArray DataRfc5322(const QDateTime &aData) {
  // Mail dates use English names whatever the system language, hence the fixed tables. Monday is
  // day 1 in QDate, so one is subtracted. aData must be valid: an invalid date has day 0, which is
  // outside the table.
  static const char *dias[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char *meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = aData.date();
  const QTime t = aData.time();
  // The sign is kept apart from the hours and minutes: -180 minutes prints as -0300 and +330 as
  // +0530. Dividing a signed -30 by 60 would give 0 hours and lose the minus.
  const int deslocamento = aData.offsetFromUtc() / 60;
  const int abs = deslocamento < 0 ? -deslocamento : deslocamento;
  return QString::asprintf("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", dias[d.dayOfWeek() - 1],
                           d.day(), meses[d.month() - 1], d.year(), t.hour(), t.minute(),
                           t.second(), deslocamento < 0 ? '-' : '+', abs / 60, abs % 60)
      .toLatin1();
}

// One address goes on each line, and the space after the CRLF marks it as a continuation of the
// same header. Callers leave out the header when the list is empty.
QByteArray ListaEnderecos(const char *aNome, const QStringList &aEnderecos) {
  QByteArray linha = QByteArray(aNome) + ": ";
  for (int i = 0; i < aEnderecos.size(); ++i) {
    if (i > 0) linha += ",\r\n ";
    linha += aEnderecos[i].toUtf8();
  }
  return linha + "\r\n";
}

// libcurl needs its global setup before the first handle is made. call_once runs it a single time,
// and sends starting together in several threads wait for it to finish.
void doIniciaCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one send. The pointers are borrowed from doEnviarEtapas, and Dados stays null until the
// message is built, so no transfer may start before it is set.
struct TEnvio {
  const QByteArray *Dados = nullptr;
  qsizetype Posicao = 0;
  const std::function<void(TEtapaSmtp)> *Etapa = nullptr;
  int Ultima = -1;
  QByteArray UltimaResposta;

  void doEtapa(TEtapaSmtp aEtapa) {
    // Steps move only forward, which relies on the declaration order of TEtapaSmtp. Three RCPT
    // commands report Destinatarios once, and an AUTH after the EHLO reports nothing new.
    if (int(aEtapa) <= Ultima) return;
    Ultima = int(aEtapa);
    if (Etapa && *Etapa) (*Etapa)(aEtapa);
  }
};

size_t doLeDados(char *aDestino, size_t aTamanho, size_t aN, void *aUser) {
  auto *envio = static_cast<TEnvio *>(aUser);
  const qsizetype resta = envio->Dados->size() - envio->Posicao;
  // Copies no more than curl's buffer holds and remembers where it stopped. With a buffer of 65536
  // bytes, a message of 100000 goes out as 65536 and then 34464; after that the 0 tells libcurl
  // the upload has ended.
  const qsizetype n = std::min<qsizetype>(resta, qsizetype(aTamanho * aN));
  if (n <= 0) return 0;
  memcpy(aDestino, envio->Dados->constData() + envio->Posicao, size_t(n));
  envio->Posicao += n;
  return size_t(n);
}

// Follows the SMTP dialogue to report the steps. Commands are looked at only by their
// verb: an AUTH line carries the credentials and is never kept.
int doDepuracao(CURL *, curl_infotype aTipo, char *aDados, size_t aTamanho, void *aUser) {
  auto *envio = static_cast<TEnvio *>(aUser);
  if (aTipo == CURLINFO_HEADER_OUT) {
    // aDados is not null-terminated, so its length has to be limited by aTamanho. Four letters are
    // enough to tell these commands apart; STARTTLS arrives as "STAR", matches none and reports no
    // step.
    const QByteArray verbo = QByteArray(aDados, qsizetype(std::min<size_t>(aTamanho, 4))).toUpper();
    if (verbo == "EHLO" || verbo == "HELO" || verbo == "AUTH")
      envio->doEtapa(TEtapaSmtp::Login);
    else if (verbo == "MAIL")
      envio->doEtapa(TEtapaSmtp::InicioEnvio);
    else if (verbo == "RCPT")
      envio->doEtapa(TEtapaSmtp::Destinatarios);
    else if (verbo == "DATA")
      envio->doEtapa(TEtapaSmtp::Dados);
    else if (verbo == "QUIT")
      envio->doEtapa(TEtapaSmtp::Logout);
  } else if (aTipo == CURLINFO_HEADER_IN) {
    // Each kept line replaces the one before, so after a failure UltimaResposta holds the latest
    // non-empty reply, cut at 512 bytes.
    const QByteArray linha =
        QByteArray(aDados, qsizetype(std::min<size_t>(aTamanho, 512))).trimmed();
    // 334 lines are authentication challenges: of no use in an error text.
    if (!linha.isEmpty() && !linha.startsWith("334")) envio->UltimaResposta = linha;
  }
  return 0;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListaPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The bare address of "address", "<address>" or "Name <address>".
QString EnderecoDe(const QString &aEndereco) {
  QString e = aEndereco.trimmed();
  const qsizetype abre = e.lastIndexOf(QLatin1Char('<'));
  if (abre >= 0 && e.endsWith(QLatin1Char('>'))) e = e.mid(abre + 1, e.size() - abre - 2).trimmed();
  return e;
}

} // namespace

QString TMailSmtp::TextoEtapa(TEtapaSmtp aEtapa) {
  switch (aEtapa) {
  case TEtapaSmtp::Inicio:
    return QStringLiteral("Iniciando processo de envio ...");
  case TEtapaSmtp::Cabecalho:
    return QStringLiteral("Configurando o cabeçalho do e-mail ...");
  case TEtapaSmtp::Login:
    return QStringLiteral("Logando no servidor de e-mail ...");
  case TEtapaSmtp::InicioEnvio:
    return QStringLiteral("Iniciando os envios ...");
  case TEtapaSmtp::Destinatarios:
    return QStringLiteral("Processando lista de destinatários ...");
  case TEtapaSmtp::Dados:
    return QStringLiteral("Enviando dados ...");
  case TEtapaSmtp::Logout:
    return QStringLiteral("Fazendo Logout no servidor de e-mail ...");
  case TEtapaSmtp::Concluido:
    return QStringLiteral("Enviado com sucesso!");
  }
  // Reached just by a value outside the enum. With no default label, a compiler can warn when a
  // new step has no text.
  return {};
}

bool TMailSmtp::IsEnderecoValido(const QString &aEndereco) {
  // Asks for one "@" and at least one dot after it, so "user@localhost" is refused. Angle brackets
  // are excluded because doEnviarEtapas puts the address between them for the SMTP commands.
  static const QRegularExpression padrao(QStringLiteral(
      "^[^\\s<>()\\[\\],;:\"@\\\\]+@[^\\s<>()\\[\\],;:\"@\\\\]+\\.[^\\s<>()\\[\\],;:\"@\\\\]+$"));
  return padrao.match(aEndereco).hasMatch();
}

QStringList TMailSmtp::doSeparaEnderecos(const QString &aLista) {
  QStringList saida;
  for (const QString &parte : aLista.split(QRegularExpression(QStringLiteral("[;,]")))) {
    const QString e = EnderecoDe(parte);
    if (!e.isEmpty()) saida << e;
  }
  return saida;
}

QString TMailSmtp::doEnderecoRemetente(const QString &aServidor, const QString &aUsuario) {
  const QString secao = Constantes::SECAO_PARAMETROS;
  QString relay = THelperIni::doLeString(secao, QStringLiteral("SMTP_RELAY_HOST")).trimmed();
  if (relay.isEmpty()) relay = THelperIni::doLeString(secao, QStringLiteral("SMTP_HOST")).trimmed();
  const QString remetente =
      THelperIni::doLeString(secao, QStringLiteral("SMTP_REMETENTE")).trimmed();
  // Both settings must be filled. With an empty relay an empty aServidor would compare as equal,
  // and an empty sender would leave the message with no From address.
  if (!relay.isEmpty() && !remetente.isEmpty() &&
      aServidor.trimmed().compare(relay, Qt::CaseInsensitive) == 0)
    return remetente;
  return aUsuario.trimmed();
}

QString TMailSmtp::doNomeRemetentePadrao() {
  return THelperIni::doLeString(Constantes::SECAO_PARAMETROS, QStringLiteral("SMTP_NOME_REMETENTE"),
                                QStringLiteral("Velarix NF-e"));
}

TMensagemEmail TMailSmtp::doMensagemTeste(const QString &aDe, const QString &aNomeDe,
                                          const QString &aPara) {
  TMensagemEmail m;
  m.De = aDe;
  m.NomeDe = aNomeDe;
  m.Para = doSeparaEnderecos(aPara);
  m.Assunto = QStringLiteral("Teste configuração de E-mail NF-e");
  m.CorpoHtml = QStringLiteral("<h1>Mensagem de Teste enviada pelo Sistema</h1>");
  return m;
}

QByteArray TMailSmtp::doCodificaCabecalho(const QString &aTexto, int aDeslocamento) {
  const QString texto = SemQuebras(aTexto);
  // ASCII text is still encoded when it contains "=?", which a reader could take for an
  // encoded-word, or when it is too long for the line. With an offset of 9, up to 67 characters
  // stay plain.
  if (IsAsciiImprimivel(texto) && !texto.contains(QStringLiteral("=?")) &&
      texto.size() + aDeslocamento <= LARGURA_LINHA)
    return texto.toLatin1();
  // Encoded-words never split a character: each takes whole UTF-8 sequences.
  QList<QByteArray> palavras;
  QByteArray atual;
  for (qsizetype i = 0; i < texto.size();) {
    // A character outside the basic plane takes two QChars and four UTF-8 bytes. Converted
    // separately, the two halves would each be invalid and the character would be lost.
    const qsizetype tamanho = texto[i].isHighSurrogate() && i + 1 < texto.size() ? 2 : 1;
    const QByteArray caractere = texto.mid(i, tamanho).toUtf8();
    // The word is closed before it would pass the limit: 19 "ç" take 38 bytes, and the 20th would
    // make 40, so it starts the next word. A character has at most 4 bytes, so no empty word is
    // added here.
    if (atual.size() + caractere.size() > BYTES_POR_PALAVRA) {
      palavras << atual;
      atual.clear();
    }
    atual += caractere;
    i += tamanho;
  }
  if (!atual.isEmpty() || palavras.isEmpty()) palavras << atual;
  QByteArray saida;
  for (int i = 0; i < palavras.size(); ++i) {
    // Readers ignore white space between neighbouring encoded-words, so the fold adds no space to
    // the decoded text.
    if (i > 0) saida += "\r\n ";
    saida += "=?UTF-8?B?" + palavras[i].toBase64() + "?=";
  }
  return saida;
}

QByteArray TMailSmtp::doCodificaEndereco(const QString &aNome, const QString &aEndereco) {
  const QByteArray endereco = EnderecoDe(aEndereco).toUtf8();
  const QString nome = SemQuebras(aNome).trimmed();
  if (nome.isEmpty()) return endereco;
  if (IsAsciiImprimivel(nome) && !nome.contains(QStringLiteral("=?")))
    return Aspas(nome) + " <" + endereco + ">";
  return doCodificaCabecalho(nome, LARGURA_LINHA) + " <" + endereco + ">";
}

QByteArray TMailSmtp::doMontaMensagem(const TMensagemEmail &aMensagem, const QDateTime &aData) {
  // Body: text and HTML as alternatives; inline parts beside the HTML; then the files.
  QList<QByteArray> alternativas;
  // With no HTML the text part is added even when empty, so there is at least one alternative and
  // alternativas[0] exists. Plain text comes before HTML because mail clients prefer the last
  // alternative they can show.
  if (!aMensagem.CorpoTexto.isEmpty() || aMensagem.CorpoHtml.isEmpty())
    alternativas << ParteTexto("plain", aMensagem.CorpoTexto);
  if (!aMensagem.CorpoHtml.isEmpty()) alternativas << ParteTexto("html", aMensagem.CorpoHtml);
  QByteArray corpo =
      alternativas.size() == 1 ? alternativas[0] : Multipart("alternative", alternativas);

  QList<QByteArray> emLinha, anexos;
  for (const TAnexoEmail &a : aMensagem.Anexos) {
    // A Content-ID matters only to an HTML body that can refer to it. Without HTML the same part
    // joins the ordinary attachments, so it is still delivered.
    if (!a.ContentId.trimmed().isEmpty() && !aMensagem.CorpoHtml.isEmpty())
      emLinha << ParteAnexo(a, true);
    else
      anexos << ParteAnexo(a, a.DisposicaoInline);
  }
  // The HTML and its images are grouped before the files are added, and the body stays the first
  // part at each level. Text, HTML, a logo and a PDF give mixed(related(alternative(plain, html),
  // logo), pdf).
  if (!emLinha.isEmpty()) corpo = Multipart("related", QList<QByteArray>{corpo} + emLinha);
  if (!anexos.isEmpty()) corpo = Multipart("mixed", QList<QByteArray>{corpo} + anexos);

  const QString de = EnderecoDe(aMensagem.De);
  // The part after "@" becomes the right side of the Message-ID. This method does not validate De,
  // so an address without a domain falls back to a fixed name.
  const QString dominio = de.section(QLatin1Char('@'), 1).isEmpty()
                              ? QStringLiteral("velarix.local")
                              : de.section(QLatin1Char('@'), 1);
  // 12 random bytes become 24 hexadecimal digits. Together with the time in seconds they keep two
  // messages built in the same second apart.
  QByteArray id(12, Qt::Uninitialized);
  for (auto &c : id)
    c = char(QRandomGenerator::global()->bounded(256));

  QByteArray cab;
  cab += "Date: " + DataRfc5322(aData) + "\r\n";
  cab += "From: " + doCodificaEndereco(aMensagem.NomeDe, de) + "\r\n";
  // Cco is not read here, since a header would show those people to the other recipients. They are
  // reached through the RCPT list that doEnviarEtapas builds.
  QStringList para, cc;
  for (const QString &e : aMensagem.Para)
    para << EnderecoDe(e);
  for (const QString &e : aMensagem.Cc)
    cc << EnderecoDe(e);
  if (!para.isEmpty()) cab += ListaEnderecos("To", para);
  if (!cc.isEmpty()) cab += ListaEnderecos("Cc", cc);
  const QStringList responder = doSeparaEnderecos(aMensagem.ResponderPara);
  if (!responder.isEmpty()) cab += ListaEnderecos("Reply-To", responder);
  // 9 is the length of "Subject: ". A full encoded-word of 64 characters then makes a first line
  // of 73.
  cab += "Subject: " + doCodificaCabecalho(aMensagem.Assunto, 9) + "\r\n";
  cab += "Message-ID: <" + id.toHex() + "." + QByteArray::number(aData.toSecsSinceEpoch()) + "@" +
         dominio.toUtf8() + ">\r\n";
  cab += "MIME-Version: 1.0\r\n";
  // corpo begins with its own Content-Type header, so it continues the header block. An empty line
  // between the two would turn the MIME headers into visible text.
  return cab + corpo;
}

void TMailSmtp::doEnviar(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                         std::function<void(const QString &)> aProgresso) {
  // Capturing aProgresso by reference is enough, because the send blocks and the lambda is not
  // used after it returns.
  doEnviarEtapas(aConfig, aMensagem, [&aProgresso](TEtapaSmtp e) {
    if (aProgresso) aProgresso(TextoEtapa(e));
  });
}

int TMailSmtp::PortaEfetiva(const TConfigEnvioSmtp &aConfig) {
  // Zero or a negative port means not set. Porta starts at 587 in TConfigEnvioSmtp, so the 465 of
  // SSL applies only when the caller sets Porta to 0 or less.
  return aConfig.Porta > 0 ? aConfig.Porta : (aConfig.SSL ? 465 : 587);
}

QString TMailSmtp::TextoServidorInacessivel(const QString &aServidor, int aPorta) {
  return QStringLiteral("Sem conexão com o servidor SMTP %1 na porta %2 !")
      .arg(aServidor.trimmed())
      .arg(aPorta);
}

bool TMailSmtp::IsServidorAcessivel(const TConfigEnvioSmtp &aConfig, int aTimeoutMs) {
  return THelperSystem::IsServidorAcessivel(aConfig.Servidor, PortaEfetiva(aConfig), aTimeoutMs);
}

void TMailSmtp::doVerificaServidor(const TConfigEnvioSmtp &aConfig, int aTimeoutMs) {
  if (aConfig.Servidor.trimmed().isEmpty())
    throw EVelarix(QStringLiteral("Informe o endereço do servidor SMTP !"));
  if (!IsServidorAcessivel(aConfig, aTimeoutMs))
    throw EVelarix(TextoServidorInacessivel(aConfig.Servidor, PortaEfetiva(aConfig)));
}

void TMailSmtp::doEnviarEtapas(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                               const std::function<void(TEtapaSmtp)> &aEtapa) {
  TEnvio envio;
  envio.Etapa = &aEtapa;
  // Reported before the checks below, so a window has already shown this step when a wrong address
  // raises its error.
  envio.doEtapa(TEtapaSmtp::Inicio);

  const QString servidor = aConfig.Servidor.trimmed();
  if (servidor.isEmpty()) throw EVelarix(QStringLiteral("Informe o endereço do servidor SMTP !"));
  // The host becomes part of a URL, where "/", "@" or a space would change its meaning. The colon
  // is allowed for IPv6 addresses.
  static const QRegularExpression hostValido(QStringLiteral("^[A-Za-z0-9._:-]+$"));
  if (!hostValido.match(servidor).hasMatch())
    throw EVelarix(QStringLiteral("Endereço do servidor SMTP inválido: %1").arg(servidor));
  const int porta = PortaEfetiva(aConfig);
  if (porta > 65535)
    throw EVelarix(QStringLiteral("Porta do servidor SMTP inválida: %1").arg(porta));

  const QString de = EnderecoDe(aMensagem.De);
  if (!IsEnderecoValido(de))
    throw EVelarix(QStringLiteral("E-mail do remetente inválido: \"%1\"").arg(de));
  QStringList destinatarios;
  for (const QStringList *lista : {&aMensagem.Para, &aMensagem.Cc, &aMensagem.Cco})
    for (const QString &e : *lista) {
      const QString endereco = EnderecoDe(e);
      if (!IsEnderecoValido(endereco))
        throw EVelarix(QStringLiteral("E-mail de destinatário inválido: \"%1\"").arg(endereco));
      if (!destinatarios.contains(endereco, Qt::CaseInsensitive)) destinatarios << endereco;
    }
  if (destinatarios.isEmpty()) throw EVelarix(QStringLiteral("Informe o e-mail do destinatário!"));
  for (const QString &e : doSeparaEnderecos(aMensagem.ResponderPara))
    if (!IsEnderecoValido(e))
      throw EVelarix(QStringLiteral("E-mail de resposta inválido: \"%1\"").arg(e));

  envio.doEtapa(TEtapaSmtp::Cabecalho);
  const QByteArray dados = doMontaMensagem(aMensagem);
  // doLeDados reads straight from this local, so it must not change or go out of scope during the
  // transfer.
  envio.Dados = &dados;

  doIniciaCurl();
  CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw EVelarix(QStringLiteral("Não foi possível iniciar o cliente SMTP."));
  CURL *h = curl.get();

  const QString hostUrl = servidor.contains(QLatin1Char(':')) ? "[" + servidor + "]" : servidor;
  const QByteArray url =
      QStringLiteral("%1://%2:%3").arg(aConfig.SSL ? "smtps" : "smtp", hostUrl).arg(porta).toUtf8();
  const QByteArray remetente = "<" + de.toUtf8() + ">";
  ListaPtr rcpt(nullptr, &curl_slist_free_all);
  for (const QString &e : destinatarios) {
    const QByteArray item = "<" + e.toUtf8() + ">";
    // append returns the head of the list, normally the same pointer it received. Without release,
    // reset would free the list it is about to own. curl copies the text, so item may end with
    // each turn.
    rcpt.reset(curl_slist_append(rcpt.release(), item.constData()));
  }
  const QByteArray usuario = aConfig.Usuario.toUtf8();
  const QByteArray senha = aConfig.Senha.toUtf8();
  const QByteArray ca = aConfig.CAExtra.toUtf8();
  // Zeroed so that erro[0] later tells whether curl wrote a detail; if not, the general text for
  // the code is used.
  char erro[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L); // QUIT is part of this send
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, remetente.constData());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &doLeDados);
  curl_easy_setopt(h, CURLOPT_READDATA, &envio);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(dados.size()));
  // CURLUSESSL_ALL makes the send fail when the server offers no STARTTLS, rather than carry on in
  // plain text. With SSL the smtps scheme encrypts from the start and this is not needed.
  if (!aConfig.SSL && aConfig.TLS) curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
  // With no user, curl gets no credentials and the password is ignored, as a relay without login
  // needs.
  if (!usuario.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, usuario.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, senha.constData());
  }
  // Zero means no limit to curl, so an unset value becomes five minutes. Connecting gets at most
  // 30 seconds of it: a TimeoutMs of 60000 allows 30000 and one of 10000 allows 10000.
  const long timeout = aConfig.TimeoutMs > 0 ? aConfig.TimeoutMs : 300000;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 30000L));
  // curl calls the debug function only in verbose mode; without this line the steps from Login to
  // Dados and the server reply would be missing.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &doDepuracao);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &envio);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    const QString onde = QStringLiteral("%1:%2").arg(servidor).arg(porta);
    const QString detalhe =
        erro[0] ? QString::fromUtf8(erro).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
    const QString resposta = envio.UltimaResposta.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" Resposta do servidor: %1")
                                       .arg(QString::fromUtf8(envio.UltimaResposta));
    // The server's reply is added just for a refused login and for the default case, where its own
    // words help explain the failure; the other texts already name the cause.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      throw EVelarix(QStringLiteral("Servidor SMTP não encontrado: %1").arg(servidor));
    case CURLE_COULDNT_CONNECT:
      throw EVelarix(QStringLiteral("Não foi possível conectar ao servidor SMTP %1.").arg(onde));
    case CURLE_OPERATION_TIMEDOUT:
      throw EVelarix(
          QStringLiteral("Tempo esgotado na comunicação com o servidor SMTP %1.").arg(onde));
    case CURLE_LOGIN_DENIED:
      throw EVelarix(QStringLiteral("Falha na autenticação no servidor SMTP %1: usuário ou senha "
                                    "inválidos.%2")
                         .arg(onde, resposta));
    case CURLE_USE_SSL_FAILED:
      throw EVelarix(
          QStringLiteral("O servidor SMTP %1 não oferece conexão segura (STARTTLS).").arg(onde));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      throw EVelarix(
          QStringLiteral("Falha na conexão segura com o servidor SMTP %1: %2").arg(onde, detalhe));
    default:
      throw EVelarix(QStringLiteral("Falha ao enviar o e-mail pelo servidor SMTP %1: %2.%3")
                         .arg(onde, detalhe, resposta));
    }
  }
  // QUIT may already have reported Logout through doDepuracao; then doEtapa drops this call.
  // Otherwise it is reported here, so that Concluido still comes after it.
  envio.doEtapa(TEtapaSmtp::Logout);
  envio.doEtapa(TEtapaSmtp::Concluido);
}
