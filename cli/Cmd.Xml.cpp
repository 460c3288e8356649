// `velarix xml ler FILE` prints the document read from an NF-e or nfeProc file as JSON;
// `velarix xml regerar FILE [-o OUT] [--fuso sistema|uf|-03:00]` reads it and writes it again
// (alerts to stderr); the UTC offset of the date-times comes from the system by default.
#include "cli/Comando.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/model/NFe.Json.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QFile>

namespace {

const char *const kUsoXml = "Uso: velarix xml ler ARQUIVO\n"
                            "     velarix xml regerar ARQUIVO [-o SAIDA] [--fuso sistema|uf|-03:00]\n";

bool doLer(const QString &aArquivo, TNFe &aNFe) {
  QFile arquivo(aArquivo);
  if (!arquivo.open(QIODevice::ReadOnly)) {
    Erro() << "Não foi possível abrir o arquivo: " << aArquivo << "\n";
    return false;
  }
  TNFeXmlReader leitor(&aNFe);
  try {
    // Only the UTF-8 text is kept while reading: a document of many thousand items stays a
    // few times its file size in memory.
    leitor.SetArquivoUtf8(XmlSeguro::Decodificar(arquivo.readAll()).toUtf8());
    return leitor.LerXml();
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return false;
  }
}

int doXml(const QStringList &aArgs) {
  const QString acao = aArgs.value(0);
  const QStringList posicionais =
      Posicionais(aArgs.mid(1), {QStringLiteral("-o"), QStringLiteral("--fuso")});
  if ((acao != QLatin1String("ler") && acao != QLatin1String("regerar")) ||
      posicionais.size() != 1) {
    Erro() << kUsoXml;
    return 2;
  }
  TNFe nfe;
  if (!doLer(posicionais.first(), nfe)) return 1;
  if (acao == QLatin1String("ler")) {
    // Written as it is made, never held whole (a large document makes a long text).
    Saida().flush();
    QFile saida;
    if (!saida.open(stdout, QIODevice::WriteOnly) || !EscreverNFeJson(nfe, saida) ||
        !saida.flush()) {
      Erro() << "Não foi possível escrever o documento na saída.\n";
      return 1;
    }
    return 0;
  }

  TNFeXmlWriter escritor(nfe);
  // A regenerated document keeps its texts as read (no accent or space clean-up).
  escritor.Opcoes().RetirarAcentos = false;
  escritor.Opcoes().RetirarEspacos = false;
  escritor.Opcoes().QuebraLinha = QStringLiteral("|");
  const QString fuso = ValorOpcao(aArgs, QStringLiteral("--fuso"), QStringLiteral("sistema"));
  if (fuso == QLatin1String("uf")) {
    escritor.Fuso().Modo = fhTabelaUF;
  } else if (fuso != QLatin1String("sistema")) {
    escritor.Fuso().Modo = fhFixo;
    escritor.Fuso().Fixo = fuso;
  }
  try {
    escritor.GerarXml();
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
  for (const QString &alerta : escritor.ListaDeAlertas())
    Erro() << alerta << "\n";
  const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + escritor.Xml();
  const QString saida = ValorOpcao(aArgs, QStringLiteral("-o"));
  if (saida.isEmpty()) {
    Saida() << xml << "\n";
    return 0;
  }
  QFile arquivo(saida);
  if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      arquivo.write(xml.toUtf8()) < 0) {
    Erro() << "Não foi possível gravar o arquivo: " << saida << "\n";
    return 1;
  }
  return 0;
}

} // namespace

VELARIX_COMANDO("xml", "lê uma NF-e como JSON ou a gera de novo", doXml);
VELARIX_USO_DE("xml", kUsoXml);
