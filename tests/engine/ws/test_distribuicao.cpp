// The docZip entries of the distribution service (base64 of gzip): what decodes, what is
// refused, and a compressed bomb stopped at the cap; the shipped endpoint table names the
// national distribution service.
#include "engine/base/EOvraNFeException.h"
#include "engine/ws/NFe.Distribuicao.h"
#include "engine/ws/NFe.Servicos.h"

#include <gtest/gtest.h>

namespace {

// Table-driven checks feed entries to DescompactarDocZip with a size limit and compare either the
// decoded text or a fragment of the exception message. Valid inputs come from CompactarDocZip, so
// the good cases are round trips through both functions. The other tests derive a document type
// from its schema name and look up the distribution address in the built-in table.
struct TCasoDocZip {
  const char *Nome;
  QByteArray Entrada;
  qsizetype Limite;
  const char *Erro; // nullptr: decodes to the original text
};
void PrintTo(const TCasoDocZip &c, std::ostream *os) {
  *os << c.Nome;
}

const QString kResumo = QStringLiteral(
    "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>"
    "35200114200166000187550010000000071234567892</chNFe><xNome>AÇÚCAR & CIA</xNome></resNFe>");

QByteArray GzipTruncado() {
  QByteArray b = QByteArray::fromBase64(CompactarDocZip(kResumo));
  // The last 8 bytes of a gzip stream are its checksum and length, so cutting 12 also removes the
  // final 4 bytes before them.
  b.chop(12);
  return b.toBase64();
}

} // namespace

TEST(DocZip, DecodificaOuRecusaComMotivo) {
  // The last case compresses 4 << 20 = 4,194,304 spaces, 64 times its limit of 65,536 bytes, so
  // the compressed input is small and only the expanded size breaks the limit.
  const TCasoDocZip casos[] = {
      {"resumo com acentos", CompactarDocZip(kResumo), 1 << 20, nullptr},
      {"com quebras de linha em volta", "\n  " + CompactarDocZip(kResumo) + "\r\n", 1 << 20,
       nullptr},
      {"não é base64", "isto não é base64 !", 1 << 20, "base64"},
      {"vazio", "", 1 << 20, "base64"},
      {"base64 de texto sem gzip", QByteArray("<resNFe/>").toBase64(), 1 << 20, "gzip"},
      {"gzip cortado", GzipTruncado(), 1 << 20, "gzip"},
      {"bomba acima do limite", CompactarDocZip(QString(4 << 20, QLatin1Char(' '))), 64 * 1024,
       "maior que o permitido"},
  };
  for (const TCasoDocZip &c : casos) {
    SCOPED_TRACE(c.Nome);
    if (!c.Erro) {
      EXPECT_EQ(DescompactarDocZip(c.Entrada, c.Limite), kResumo);
      continue;
    }
    try {
      DescompactarDocZip(c.Entrada, c.Limite);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "decodificou";
    } catch (const EOvraNFeException &e) {
      EXPECT_TRUE(e.Mensagem().contains(QString::fromUtf8(c.Erro))) << e.Mensagem().toStdString();
    }
  }
}

TEST(DocZip, TipoPeloNomeDoSchema) {
  const std::pair<const char *, const char *> casos[] = {
      {"resNFe_v1.01.xsd", "resNFe"},
      {"procNFe_v4.00.xsd", "procNFe"},
      {"resEvento_1.01.xsd", "resEvento"},
      {"procEventoNFe_v1.00.xsd", "procEventoNFe"}};
  for (const auto &[schema, tipo] : casos) {
    TDocDistribuicao d;
    d.Schema = QString::fromLatin1(schema);
    EXPECT_EQ(d.Tipo(), QString::fromLatin1(tipo)) << schema;
  }
}

TEST(DocZip, TabelaEmbutidaTemADistribuicaoNacional) {
  TServicosNFe t;
  t.CarregarTexto(TServicosNFe::TabelaInterna(), QStringLiteral("interna"));
  for (const bool producao : {false, true}) {
    const TEnderecoServico e = t.Localizar(QStringLiteral("NFe"), QStringLiteral("AN"), producao,
                                           QStringLiteral("NFeDistribuicaoDFe"), 4.00);
    EXPECT_TRUE(e.URL.endsWith(QStringLiteral("/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx")))
        << e.URL.toStdString();
    // The lookup asks for 4.00 and gets the entry's own version, 1.00, in both environments.
    EXPECT_EQ(e.Versao, QStringLiteral("1.00"));
  }
}
